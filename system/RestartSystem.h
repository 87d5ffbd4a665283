#pragma once

// Restarts the computer at once, closing running programs without asking.
// On the NT family the shutdown privilege is enabled first. 0 when the
// process token cannot be opened, the error code when the privilege could
// not be enabled (nothing is restarted then), else what the restart request
// returned.
int RestartSystem();
