#pragma once
// Hands every subsystem's panes, dialogs and routes to the main window's factories. The program
// and the tests that build the whole window call it, so a new pane is registered in one place.
void RegisterSubsystems();
