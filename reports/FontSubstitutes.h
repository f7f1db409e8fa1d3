#pragma once
// The stand-ins for the fonts the program names and this system lacks (Arial, Tahoma,
// Impact): registered once, used alike by the windows and by printed pages.

// Registers Liberation Sans for Arial, a Tahoma (Wine's when installed, else DejaVu Sans)
// and DejaVu Sans Condensed for Impact. Needs the application object; later calls do nothing.
void InstallFontSubstitutes();
