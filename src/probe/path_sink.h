// Where the expansion of input paths hands the paths it finds.
#pragma once

#include <string_view>

namespace kelvaron {

// BeginInput and EndInput frame the paths one input path stands for; only
// machine mode marks that end in its output.
class PathSink {
public:
    virtual void Add(std::string_view path) = 0;
    virtual void BeginInput() = 0;
    virtual void EndInput() = 0;
    // No more paths are wanted (the output failed): a producer may stop.
    virtual bool Stopped() const { return false; }

protected:
    ~PathSink() = default;
};

}  // namespace kelvaron
