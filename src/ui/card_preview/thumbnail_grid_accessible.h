#pragma once

namespace corvanta::card_preview {

// Makes a screen reader meet the thumbnail grid as a list of check boxes, one per tile, named by
// the tile's text ("IMG_0001.CR3, 14:05:09, 24.1 MB, imported before"), whose toggle action
// checks the tile as a click does. Installed once, before the first grid is shown.
void installThumbnailGridAccessible();

}  // namespace corvanta::card_preview
