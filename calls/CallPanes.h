#pragma once
// Sets the main window's pane factories to the call-details and call-list panes.
void RegisterCallPanes();
