#pragma once
// Sets the main window's password services and option dialogs to those of the options.
void RegisterOptions();
// The password services alone: the dialog, the store's load and save, the damaged store's check.
void RegisterPasswordServices();
