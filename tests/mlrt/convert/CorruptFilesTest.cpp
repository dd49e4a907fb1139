/*
 * Damages good Parakeet and Silero VAD files in one place at a time and checks that the converters
 * refuse each result with a fitting error. Each test writes a good file, reads it back as a string
 * and computes the byte offsets of its parts by hand. It then hands a table of edits to
 * expectRefused and a list of cut points to expectEveryPrefixRefused. The offsets follow the
 * layout the test files are written in, so a change to that layout must be carried over here.
 */
#include "FileBytes.h"
#include "ParakeetTestFile.h"
#include "SileroVadTestFile.h"
#include "TempFolder.h"

#include "mlrt/parakeet/ParakeetConverter.h"
#include "mlrt/vad/SileroVadConverter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace mlrt;

// The temporary stream is closed at the end of the statement, so the bytes are on file before a
// converter opens it. Truncation matters because the same path is reused: a shorter damaged file
// must not keep the tail of the one before.
void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Copies bytes rather than storing through an int pointer, since offsets need not be multiples of
// four: the VAD version starts at byte 18. The string keeps its length, so offset + 4 must lie
// within it.
void putInt(std::string& bytes, size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Where the record of the named tensor starts: rank, name length and type, the extents, then the name.
size_t recordOf(const std::string& bytes, const std::string& name, int rank)
{
    // The three fixed integers take 12 bytes and each extent 4, so with rank 2 the record starts
    // 12 + 8 = 20 bytes before its name. The first occurrence of the name counts, and the rank
    // must be the one in the file.
    return bytes.find(name) - 12 - 4 * size_t(rank);
}

struct Corruption {
    const char* name;
    std::function<void(std::string&)> apply;
    const char* message; // a part of the error every reader of the message should see
};

using Converter = Status (*)(const std::string&, const std::string&);

// Both helpers use ASSERT, which leaves just the helper, so the first input that converts by
// mistake ends the remaining cases of that call.
class CorruptFiles : public ::testing::Test {
protected:
    // Every corruption must end in a clean error naming the problem, never in a crash or a folder.
    void expectRefused(const std::string& original, Converter convert, const std::vector<Corruption>& cases)
    {
        for (const Corruption& corruption : cases) {
            SCOPED_TRACE(corruption.name);
            // A fresh copy for each case keeps the damage of one from reaching the next.
            std::string bytes = original;
            corruption.apply(bytes);
            const std::string path = m_folder.file("corrupt.bin");
            writeAll(path, bytes);
            // Each case has its own output folder, so leftovers are blamed on the conversion that
            // made them.
            const std::string out = m_folder.file(std::string("out-") + corruption.name);
            const Status converted = convert(path, out);
            ASSERT_FALSE(converted);
            EXPECT_NE(converted.error().message.find(corruption.message), std::string::npos) << converted.error().message;
            EXPECT_TRUE(!std::filesystem::exists(out) || std::filesystem::is_empty(out)) << "a failed conversion left files";
        }
    }

    // Cut at every structural boundary and at evenly spread points before the end of what the
    // converter needs: each prefix is refused cleanly.
    void expectEveryPrefixRefused(const std::string& original, Converter convert, std::vector<size_t> cuts, size_t needed)
    {
        // With needed = 6400 this adds 100, 200 and so on up to 6300. The list is taken by value
        // because it grows here.
        for (size_t i = 1; i < 64; ++i)
            cuts.push_back(needed * i / 64);
        for (size_t cut : cuts) {
            // One byte to either side of a boundary catches checks that are off by one: a cut at 4
            // tries lengths 3, 4 and 5. Lengths from needed upwards are skipped because such a
            // prefix may rightly convert.
            for (size_t length : {cut - 1, cut, cut + 1}) {
                if (length >= needed)
                    continue;
                const std::string path = m_folder.file("prefix.bin");
                writeAll(path, original.substr(0, length));
                const Status converted = convert(path, m_folder.file("prefix-out"));
                ASSERT_FALSE(converted) << "a prefix of " << length << " bytes was converted";
                EXPECT_TRUE(converted.error().code == Error::Code::corruptFile || converted.error().code == Error::Code::invalidModel)
                    << converted.error().message;
            }
        }
    }

    TempFolder m_folder;
};

TEST_F(CorruptFiles, ParakeetFilesThatAreDamagedOrDoNotFitAreRefused)
{
    ParakeetTestFile model;
    ASSERT_TRUE(model.write(m_folder.file("good.bin")));
    const std::string good = fileBytes(m_folder.file("good.bin"));
    // The magic takes 4 bytes and the settings 15 integers of 4 bytes, 64 in all. The filterbank
    // follows with two integers and 16 * 257 floats, so the window starts at 64 + 8 + 16448 =
    // 16520. Its count and 400 floats put the durations at 18124, and five integers without a
    // count of their own put the vocabulary at 18144.
    const size_t filters = 64;
    const size_t window = filters + 8 + 16 * 257 * 4;
    const size_t durations = window + 4 + 400 * 4;
    const size_t vocabulary = durations + 5 * 4;
    const size_t first = recordOf(good, "encoder.pre_encode.out.weight", 2);
    const size_t unused = recordOf(good, "encoder.layers.0.conv.batch_norm.num_batches_tracked", 0);
    const size_t last = recordOf(good, "encoder.layers.1.conv.batch_norm.num_batches_tracked", 0);
    // Setting 3 lies at byte 4 + 4 * 3 = 16. The returned function must capture by value, since
    // index and value are gone once this lambda has returned.
    auto setting = [](int index, int32_t value) { return [=](std::string& b) { putInt(b, 4 + 4 * size_t(index), value); }; };
    // The table follows the file from front to back. The duplicate case appends the last record
    // once more; the missing-tensor case cuts the file at the bias and puts the last record back,
    // so that the file still ends in a whole record. The i32 case keeps elements of four bytes,
    // leaving the wrong type as what must be noticed.
    expectRefused(good, ParakeetConverter::convert, {
        {"empty", [](std::string& b) { b.clear(); }, "ggml magic"},
        {"magic", [](std::string& b) { b[0] = 'x'; }, "ggml magic"},
        {"short settings", [](std::string& b) { b.resize(30); }, "settings are truncated"},
        {"no vocabulary", setting(0, 0), "n_vocab is out of range"},
        {"heads", setting(3, 3), "whole number of heads"},
        {"mels", setting(5, 12), "mel count"},
        {"subsampling", setting(8, 4), "subsampling_factor is out of range"},
        {"layers", setting(4, -2), "n_audio_layer is out of range"},
        {"even kernel", setting(10, 8), "kernel"},
        {"filterbank", [&](std::string& b) { putInt(b, filters, 15); }, "filterbank"},
        {"empty window", [&](std::string& b) { putInt(b, window, 0); }, "window"},
        {"long window", [&](std::string& b) { putInt(b, window, 513); }, "window"},
        {"duration", [&](std::string& b) { putInt(b, durations + 4, -1); }, "durations"},
        {"vocabulary count", [&](std::string& b) { putInt(b, vocabulary, 17); }, "vocabulary holds 17"},
        {"piece length", [&](std::string& b) { putInt(b, vocabulary + 4, int32_t(0xfffffff0)); }, "vocabulary is truncated"},
        {"rank", [&](std::string& b) { putInt(b, first, 5); }, "malformed"},
        {"negative rank", [&](std::string& b) { putInt(b, first, -1); }, "malformed"},
        {"no name", [&](std::string& b) { putInt(b, first + 4, 0); }, "malformed"},
        {"long name", [&](std::string& b) { putInt(b, first + 4, 100000); }, "malformed"},
        {"unknown type", [&](std::string& b) { putInt(b, first + 8, 99); }, "unknown element type"},
        {"retired type", [&](std::string& b) { putInt(b, first + 8, 4); }, "unknown element type"},
        {"partial blocks", [&](std::string& b) { putInt(b, first + 8, GGML_TYPE_Q8_0); }, "whole blocks"},
        {"negative extent", [&](std::string& b) { putInt(b, first + 12, -16); }, "impossible shape"},
        {"huge extents", [&](std::string& b) { putInt(b, first + 12, 1 << 30); putInt(b, first + 16, 1 << 30); }, "impossible shape"},
        {"data cut short", [](std::string& b) { b.pop_back(); }, "truncated"},
        {"duplicate", [&](std::string& b) { b += b.substr(last); }, "appears twice"},
        {"missing tensor", [&](std::string& b) { b.resize(recordOf(b, "joint.joint_net.2.bias", 1)); b += good.substr(last); },
         "lacks the tensor joint.joint_net.2.bias"},
        {"wrong shape", [&](std::string& b) { putInt(b, first + 12, 32); putInt(b, first + 16, 16); }, "has dimensions"},
        {"integers where floats belong", [&](std::string& b) { putInt(b, recordOf(b, "joint.joint_net.2.bias", 1) + 8, GGML_TYPE_I32); },
         "element type i32"},
    });
    // The batch-norm counters come last and nothing computes with them.
    expectEveryPrefixRefused(good, ParakeetConverter::convert, {4, filters, window, durations, vocabulary, first}, unused);
}

TEST_F(CorruptFiles, SileroVadFilesThatAreDamagedOrDoNotFitAreRefused)
{
    ASSERT_TRUE(SileroVadTestFile{}.write(m_folder.file("good.bin")));
    const std::string good = fileBytes(m_folder.file("good.bin"));
    // Magic, length and a type name of 10 bytes put the version at byte 18, and its three integers
    // put the sizes at byte 30. The hidden size edited below lies 12 + 48 + 4 = 64 bytes further,
    // at byte 94.
    const size_t version = 4 + 4 + 10;
    const size_t sizes = version + 12;
    const size_t first = recordOf(good, "_model.stft.forward_basis_buffer", 3);
    expectRefused(good, SileroVadConverter::convert, {
        {"magic", [](std::string& b) { b[3] = 0; }, "ggml magic"},
        {"type length", [](std::string& b) { putInt(b, 4, -1); }, "model type"},
        {"long type", [](std::string& b) { putInt(b, 4, 1 << 20); }, "model type"},
        {"version", [&](std::string& b) { putInt(b, version, -6); }, "version"},
        {"window", [&](std::string& b) { putInt(b, sizes, 0); }, "sizes"},
        {"no layers", [&](std::string& b) { putInt(b, sizes + 8, 0); }, "sizes"},
        {"many layers", [&](std::string& b) { putInt(b, sizes + 8, 1000); }, "sizes"},
        {"channels", [&](std::string& b) { putInt(b, sizes + 12, -129); }, "encoder sizes"},
        {"other window", [&](std::string& b) { putInt(b, sizes, 256); }, "another shape"},
        {"other hidden size", [&](std::string& b) { putInt(b, sizes + 12 + 48 + 4, 64); }, "another shape"},
        {"tensor type", [&](std::string& b) { putInt(b, first + 8, 99); }, "unknown element type"},
        {"basis as f32", [&](std::string& b) { putInt(b, first + 8, GGML_TYPE_F32); }, "tensor"},
        {"data cut short", [](std::string& b) { b.resize(b.size() - 3); }, "truncated"},
    });
    // Here the whole file is needed, so even a prefix lacking its last byte must be refused.
    expectEveryPrefixRefused(good, SileroVadConverter::convert, {4, version, sizes, first}, good.size());
}

}
