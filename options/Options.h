#pragma once
// Sets the main window's password services and option dialogs to those of the options.
void RegisterOptions();
