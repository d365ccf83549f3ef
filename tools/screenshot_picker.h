#pragma once

class QWidget;

// The scenes of the folder picker for the screenshots: Qt's own dialog over the window, with two
// cards in its sidebar, and the question it asks for a destination typed that does not exist.
namespace corvanta::screenshots {

enum class PickerScene { sidebar, createDestination };

// Opens the picker over the window, as the destination tile does, and waits until it shows; a
// picker left open by the scene before is closed first.
void showFolderPicker(QWidget& window, PickerScene scene);

// Closes the picker of a scene, if one is open.
void closeFolderPicker();

}  // namespace corvanta::screenshots
