/*
 * Matches a model's sizes, and for some shapes its file name, against a fixed table to find which
 * decoder heads to use for word times. The first row that fits gives the result; with none, the
 * caller gets an empty optional, which note() words as the averaging fallback.
 */
#include "AlignmentHeads.h"

namespace mlrt {

namespace {

// One row of the table. heads is a flat list of pairs: 1, 0, 2, 0 means head 0 of layer 1 and head
// 0 of layer 2.
struct Shape {
    const char* model;
    int64_t state;
    int64_t audioLayers;
    int64_t textLayers;
    int64_t vocabulary;
    int64_t mels;
    const char* fileHint; // a text the file's name must hold, for shapes two models share
    std::vector<int64_t> heads;
};

const std::vector<Shape>& shapes()
{
    // Built on the first call and kept. The English models differ from their multilingual twins by
    // one vocabulary entry, 51864 against 51865, and large-v3-turbo from large-v3 by its 4 text
    // layers.
    static const std::vector<Shape> all{
        {"tiny.en", 384, 4, 4, 51864, 80, nullptr, {1, 0, 2, 0, 2, 5, 3, 0, 3, 1, 3, 2, 3, 3, 3, 4}},
        {"tiny", 384, 4, 4, 51865, 80, nullptr, {2, 2, 3, 0, 3, 2, 3, 3, 3, 4, 3, 5}},
        {"base.en", 512, 6, 6, 51864, 80, nullptr, {3, 3, 4, 7, 5, 1, 5, 5, 5, 7}},
        {"base", 512, 6, 6, 51865, 80, nullptr, {3, 1, 4, 2, 4, 3, 4, 7, 5, 1, 5, 2, 5, 4, 5, 6}},
        {"small.en", 768, 12, 12, 51864, 80, nullptr, {6, 6, 7, 0, 7, 3, 7, 8, 8, 2, 8, 5, 8, 7, 9, 0, 9, 4, 9, 8, 9, 10, 10, 0, 10, 1,
                                                        10, 2, 10, 3, 10, 6, 10, 11, 11, 2, 11, 4}},
        {"small", 768, 12, 12, 51865, 80, nullptr, {5, 3, 5, 9, 8, 0, 8, 4, 8, 7, 8, 8, 9, 0, 9, 7, 9, 9, 10, 5}},
        {"medium.en", 1024, 24, 24, 51864, 80, nullptr, {11, 4, 14, 1, 14, 12, 14, 14, 15, 4, 16, 0, 16, 4, 16, 9, 17, 12, 17, 14, 18, 7,
                                                          18, 10, 18, 15, 20, 0, 20, 3, 20, 9, 20, 14, 21, 12}},
        {"medium", 1024, 24, 24, 51865, 80, nullptr, {13, 15, 15, 4, 15, 15, 16, 1, 20, 0, 23, 4}},
        {"large-v1", 1280, 32, 32, 51865, 80, "large-v1", {9, 19, 11, 2, 11, 4, 11, 17, 22, 7, 22, 11, 22, 17, 23, 2, 23, 15}},
        {"large-v2", 1280, 32, 32, 51865, 80, "large-v2", {10, 12, 13, 17, 16, 11, 16, 12, 16, 13, 17, 15, 17, 16, 18, 4, 18, 11, 18, 19,
                                                           19, 11, 21, 2, 21, 3, 22, 3, 22, 9, 22, 12, 23, 5, 23, 7, 23, 13, 25, 5,
                                                           26, 1, 26, 12, 27, 15}},
        {"large-v3", 1280, 32, 32, 51866, 128, nullptr, {7, 0, 10, 17, 12, 18, 13, 12, 16, 1, 17, 14, 19, 11, 21, 4, 24, 1, 25, 6}},
        {"large-v3-turbo", 1280, 32, 4, 51866, 128, nullptr, {2, 4, 2, 11, 3, 3, 3, 6, 3, 11, 3, 14}},
    };
    return all;
}

}

std::optional<AlignmentHeads> AlignmentHeads::recognise(const WhisperHyperParameters& p, const std::string& fileName)
{
    for (const Shape& shape : shapes()) {
        const bool sized = p.audioState == shape.state && p.audioLayers == shape.audioLayers && p.textLayers == shape.textLayers &&
                           p.vocabularySize == shape.vocabulary && p.melCount == shape.mels;
        // A large model with 51865 entries whose file name holds neither hint matches no row. If
        // the name holds both, the earlier row, large-v1, wins.
        const bool named = !shape.fileHint || fileName.find(shape.fileHint) != std::string::npos;
        bool fits = true;
        // Odd places hold the head numbers, so the walk starts at 1. The decoder must have each of
        // them: the "tiny" row reaches head 5 and needs at least 6 text heads. Layers need no such
        // test, because textLayers has to equal the row's own count.
        for (size_t i = 1; i < shape.heads.size(); i += 2)
            fits = fits && shape.heads[i] < p.textHeads;
        if (sized && named && fits)
            return AlignmentHeads{shape.model, shape.heads};
    }
    return std::nullopt;
}

std::string AlignmentHeads::note(const std::optional<AlignmentHeads>& found)
{
    if (found)
        return "Alignment heads: the " + std::to_string(found->heads.size() / 2) + " heads of whisper.cpp's preset for " + found->model;
    return "Alignment heads: the model is not one whisper.cpp has a preset for, so word times average every head of the upper "
           "half of the decoder layers";
}

}
