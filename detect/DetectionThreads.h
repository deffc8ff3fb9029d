#pragma once

class QThreadPool;

// The threads detection samples the desktop on. A sample may block for seconds (a browser that
// does not answer, a slow accessibility tree), so detection keeps to its own few threads: it
// neither waits behind the update's unpacking and verification on Qt's shared pool nor holds
// them up.
namespace DetectionThreads {

QThreadPool* pool();

}  // namespace DetectionThreads
