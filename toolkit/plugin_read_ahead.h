// The toolkit's plugins that the main window's first picture needs, loaded ahead of it.
#pragma once

#include <QString>
#include <thread>

namespace toolkit {

// Loads, on a thread of its own, the plugins the GUI thread would otherwise load while it builds
// the main window: the menu bar's overflow button gets its style's standard icon, whose PNG
// images make the toolkit ask every image-format plugin whether it reads PNG; the drive pickers'
// drawings need the SVG icon engine. Loading a plugin is mostly the dynamic loader's work; the
// toolkit keeps each plugin once loaded, for every thread, and a thread that wants one being
// loaded waits for it, so the GUI thread never loads one twice. Start it once the application
// object exists and nothing changes the environment any more; the destructor waits for the
// thread. Where no thread can be had, the GUI thread loads them when it needs them, as before.
class PluginReadAhead {
 public:
  // `svgIconFile`: an SVG drawing the window shows; opening it as an icon loads the engine.
  explicit PluginReadAhead(QString svgIconFile);
  ~PluginReadAhead();
  PluginReadAhead(const PluginReadAhead&) = delete;
  PluginReadAhead& operator=(const PluginReadAhead&) = delete;

 private:
  std::thread loader_;
};

}  // namespace toolkit
