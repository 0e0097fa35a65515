#pragma once
// Pictures decoded ahead of need on a second thread.
//
// Loading the first screen's layouts, fonts and sounds keeps the main thread busy at launch
// while a second core has nothing to do. The start-up code names the pictures the first screen
// shows; they are read and decoded meanwhile, and the texture loader takes the decoded pixels
// instead of decoding the file again. A picture nobody asks for costs only its decoding on the
// other core and its memory until Stop.
#include <string>
#include <vector>

namespace ImagePrefetch {

// Starts reading and decoding `paths` (complete file paths; PNG and JPEG by their names) one
// after the other on a worker thread. Does nothing while an earlier set is still held.
void Start(const std::vector<std::string>& paths);

// When `path` is one of the started set and not yet taken: waits for its decoding and, when
// that succeeded, hands over `pixels` (RGBA from malloc, the caller frees it), `width` and
// `height`. False otherwise (not prefetched, or unreadable or damaged): the caller reads and
// decodes the file itself, and reports a failure as it always does.
bool Take(const char* path, unsigned char*& pixels, int& width, int& height);

// Waits for the worker and frees everything nobody took.
void Stop();

}  // namespace ImagePrefetch
