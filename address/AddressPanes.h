#pragma once
// Sets the main window's factories to the address book's panes, append dialog and user trees.
void RegisterAddressPanes();
