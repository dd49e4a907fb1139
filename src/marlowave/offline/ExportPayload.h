#pragma once

#include "TimedEmbedding.h"
#include "marlowave/Result.h"

#include <string>
#include <vector>

namespace marlowave {

// One exported embedding: its place in the recording, the vector, its PLDA projection and its cluster.
struct ExportPayload {
    int chunkIndex = 0;
    int speakerIndex = 0;
    int startFrame = 0;
    int endFrame = 0;
    double startTime = 0;
    double endTime = 0;
    std::vector<float> embedding256;
    std::vector<double> rho128;
    int cluster = -1;

    static ExportPayload from(const TimedEmbedding& embedding, int cluster);

    // The compact JSON array of the payloads; fails on a NaN or an infinity instead of writing null.
    static Result<std::string> encodeList(const std::vector<ExportPayload>& payloads);
    // Every object must carry all nine keys with their types.
    static Result<std::vector<ExportPayload>> decodeList(const std::string& text);
};

}
