#pragma once

class QWidget;

// The scenes of the "Choose files to import" grid for the screenshots: a generated card folder of
// photos (some raw pairs, some clips) over three days, some of them imported before.
namespace corvanta::screenshots {

enum class PreviewScene { empty, thousandFiles, scrolled };

// Opens the grid over the window and waits until the shown thumbnails have arrived.
void showCardPreview(QWidget& page, PreviewScene scene);

}  // namespace corvanta::screenshots
