#pragma once
// Start-up, the frame loop and shutdown; returns the process exit status.
int app_main(int argc, char** argv);
// Opens the window at display_scale; prints the failure and exits with 1 when it cannot.
void create_window();
