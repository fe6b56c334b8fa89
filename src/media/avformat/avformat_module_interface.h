// The C interface between the media library and its loadable module, the one
// library of the project that links FFmpeg (libkelvaron-avformat.so).
//
// The module exports one function, kelvaron_avformat_interface, giving a
// table whose first field is its interface version. The loader reads that
// field first and uses nothing else of a table of another version. Only C
// values cross: a module built from other sources of the same version works,
// whatever the layout of the C++ classes on either side. Raise the version
// with every change to the structs or the function below.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KELVARON_AVFORMAT_INTERFACE_VERSION 1u
#define KELVARON_AVFORMAT_ENTRY "kelvaron_avformat_interface"

// A regular file the caller has opened and keeps open during the call. The
// module reads it only through fd (positioned reads, so the offset is left
// alone), never closes fd, and never opens path, its name alone.
struct KelvaronAvformatFile {
    int fd;
    int64_t size;         // bytes
    int64_t stored_size;  // bytes it takes on disk, at most size
    const char* path;
};

struct KelvaronAvformatInterface {
    uint32_t version;  // first in every version
    // 1 with *milliseconds set when the file is media, 0 when it is not or its
    // length is unknown. demuxer: a libavformat demuxer name, or NULL to
    // probe the content. deadline_ns: std::chrono::steady_clock time since
    // its epoch, in nanoseconds. read_packets: nonzero to read the packets to
    // the end even when the container states a length.
    int (*length_milliseconds)(const struct KelvaronAvformatFile* file, const char* demuxer,
                               int64_t deadline_ns, int read_packets, int64_t* milliseconds);
};

typedef const struct KelvaronAvformatInterface* (*KelvaronAvformatEntry)(void);

const struct KelvaronAvformatInterface* kelvaron_avformat_interface(void);

#ifdef __cplusplus
}
#endif
