// mdview's check for a usable font before it lays anything out: without a face
// file the page would come out blank. Called by main once the settings are read.
#pragma once

#include <string>

#include "settings/settings.h"

// True when the settings' text face or one of the built-in text faces is a
// font file. Otherwise false, with the host folder that was looked in.
bool find_usable_font(const Settings &settings, std::string &folder);
