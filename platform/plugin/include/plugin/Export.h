#pragma once
// What libtavixplugin exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define PLUGIN_EXPORT __attribute__((visibility("default")))
