#pragma once

// Lends the Files chooser the Wi-Fi upload screen (its "WiFi" button). The
// program calls it once at start, before the launch.
void registerUploadScreens();
