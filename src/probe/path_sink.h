// Where the expansion of input paths hands the paths it finds.
#pragma once

#include <string_view>

#include "media/media_file.h"

namespace kelvaron {

// BeginInput and EndInput frame the paths one input path stands for; only
// machine mode marks that end in its output. Each path comes with what its
// folder's listing told of it.
class PathSink {
public:
    virtual void Add(std::string_view path, KnownKind kind) = 0;
    virtual void BeginInput() = 0;
    virtual void EndInput() = 0;
    // The producer is about to ask the file system what an input path is:
    // what it added may be claimed now, while the answer may take a while.
    virtual void BeforeLook() {}
    // The producer is about to wait (for more input paths, a read of standard
    // input; for the file system, a folder the walk needs): what it added
    // should be measured now, not held for a batch.
    virtual void Flush() {}
    // No more paths are wanted (the output failed): a producer may stop.
    virtual bool Stopped() const { return false; }

protected:
    ~PathSink() = default;
};

}  // namespace kelvaron
