#include "FileBytes.h"
#include "PythonReference.h"

#include "mlrt/kokoro/KokoroCheckpoint.h"
#include "mlrt/torch/NpyArray.h"
#include "mlrt/torch/NpzArchive.h"
#include "mlrt/torch/TorchCheckpoint.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

using namespace mlrt;

namespace {

// Every array of the numpy copy is a tensor of the checkpoint with the same shape and exactly the
// same values.
void expectSameTensors(const std::map<std::string, StoredTensor>& read, const std::map<std::string, StoredTensor>& expected)
{
    EXPECT_EQ(read.size(), expected.size());
    for (const auto& [name, array] : expected) {
        SCOPED_TRACE(name);
        auto found = read.find(name);
        ASSERT_NE(found, read.end());
        EXPECT_EQ(found->second.shape(), array.shape());
        EXPECT_EQ(found->second.toDouble(), array.toDouble());
    }
}

// A field of /proc/self/status in bytes ("VmHWM:     1234 kB").
uint64_t statusBytes(const std::string& field)
{
    std::istringstream status(readBytes("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// How much more memory this process held at its peak than when made, as the kernel counts it.
class PeakGrowth {
public:
    PeakGrowth()
    {
        writeBytes("/proc/self/clear_refs", "5");
        m_start = statusBytes("VmRSS");
    }
    uint64_t bytes() const { return statusBytes("VmHWM") - m_start; }

private:
    uint64_t m_start = 0;
};

// The files torch and numpy write, made once for the whole suite (starting torch takes seconds).
struct CheckpointReaderTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        python = new PythonReference;
        problem = python->run("checkpoint_fixtures.py", {"all", python->folder(), python->path("ran")});
    }
    static void TearDownTestSuite() { delete python; }
    void SetUp() override { ASSERT_EQ(problem, ""); }

    static inline PythonReference* python = nullptr;
    static inline std::string problem;
    const PythonReference& files = *python;
};

TEST_F(CheckpointReaderTest, StateDictSavedByTorchReadsBackExactly)
{
    Result<TorchCheckpoint> checkpoint = TorchCheckpoint::open(files.path("sd.pt"));
    ASSERT_TRUE(checkpoint) << checkpoint.error().message;
    for (const char* npz : {"sd.npz", "sd-compressed.npz"}) {
        SCOPED_TRACE(npz);
        auto expected = NpzArchive::open(files.path(npz));
        ASSERT_TRUE(expected) << expected.error().message;
        expectSameTensors(checkpoint.value().tensors(), expected.value());
    }
    const std::map<std::string, StoredTensor::DType> types{
        {"half", StoredTensor::DType::float16}, {"bfloat", StoredTensor::DType::bfloat16},
        {"long", StoredTensor::DType::int64},   {"flag", StoredTensor::DType::boolean},
        {"double", StoredTensor::DType::float64}, {"module.linear.weight", StoredTensor::DType::float32}};
    for (const auto& [name, type] : types)
        EXPECT_EQ(checkpoint.value().find(name)->type(), type) << name;
    EXPECT_EQ(checkpoint.value().tensorsUnder("module").size(), 2u);
}

TEST_F(CheckpointReaderTest, LightningCheckpointKeepsItsClassesOpaque)
{
    Result<TorchCheckpoint> checkpoint = TorchCheckpoint::open(files.path("lt.ckpt"));
    ASSERT_TRUE(checkpoint) << checkpoint.error().message;
    auto expected = NpzArchive::open(files.path("lt.npz"));
    ASSERT_TRUE(expected);
    std::map<std::string, StoredTensor> stateDict;
    for (const auto& [name, tensor] : checkpoint.value().tensorsUnder("state_dict"))
        stateDict.emplace("state_dict." + name, tensor);
    expectSameTensors(stateDict, expected.value());
    EXPECT_NE(checkpoint.value().find("nested.0.t"), nullptr);

    const PickleValue& root = checkpoint.value().root();
    ASSERT_NE(root.get("epoch"), nullptr);
    EXPECT_EQ(root.get("epoch")->integer, 12);
    const PickleValue* specifications = root.get("pyannote.audio")->get("specifications");
    ASSERT_NE(specifications, nullptr);
    EXPECT_EQ(specifications->kind, PickleValue::Kind::object);
    EXPECT_EQ(specifications->node->className, "pyannote.audio.core.task.Specifications");
    ASSERT_EQ(specifications->node->state.size(), 1u);
    EXPECT_EQ(specifications->node->state[0].get("duration")->real, 10.0);
    EXPECT_NE(checkpoint.value().find("optimizer_states.0.state.0.exp_avg"), nullptr);
}

// Code a Python loader would run is refused by name, from the reader and from a converter's reader.
TEST_F(CheckpointReaderTest, GlobalsOutsideTheAllowListAreRefused)
{
    const struct {
        const char* file;
        const char* global;
    } cases[] = {{"runner.pt", "posix.system"}, {"evaluator.pt", "__builtin__.eval"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Result<TorchCheckpoint> checkpoint = TorchCheckpoint::open(files.path(c.file));
        ASSERT_FALSE(checkpoint);
        EXPECT_EQ(checkpoint.error().code, Error::Code::corruptFile);
        EXPECT_NE(checkpoint.error().message.find(c.global), std::string::npos) << checkpoint.error().message;
        Result<KokoroCheckpoint> kokoro = KokoroCheckpoint::read(files.path(c.file), {"bert"});
        ASSERT_FALSE(kokoro);
        EXPECT_NE(kokoro.error().message.find(c.global), std::string::npos) << kokoro.error().message;
    }
    EXPECT_FALSE(std::filesystem::exists(files.path("ran")));
}

// Two views reaching the first 1.2 MB of a 128 MiB storage, deflated into a 1.2 MB checkpoint: only what
// they reach is held, and they read back exactly.
TEST_F(CheckpointReaderTest, DeflatedStorageHoldsOnlyWhatItsTensorsReach)
{
    const PeakGrowth peak;
    Result<TorchCheckpoint> checkpoint = TorchCheckpoint::open(files.path("claimed.pt"));
    const uint64_t held = peak.bytes();
    ASSERT_TRUE(checkpoint) << checkpoint.error().message;
    // The bytes reached, the mapped checkpoint, the pickle and the reader's tables take a few MB; the whole
    // storage would be 128 MiB.
    EXPECT_LT(held, uint64_t(16) << 20) << held << " bytes held";
    auto expected = NpzArchive::open(files.path("claimed.npz"));
    ASSERT_TRUE(expected) << expected.error().message;
    expectSameTensors(checkpoint.value().tensors(), expected.value());
}

// One stored value seen through a zero stride as 2^34 elements is refused before anything is converted.
TEST_F(CheckpointReaderTest, ZeroStrideTensorLargerThanItsStorageIsRefused)
{
    Result<TorchCheckpoint> checkpoint = TorchCheckpoint::open(files.path("expanded.pt"));
    ASSERT_FALSE(checkpoint);
    EXPECT_NE(checkpoint.error().message.find("more elements than its storage"), std::string::npos) << checkpoint.error().message;
    Result<KokoroCheckpoint> kokoro = KokoroCheckpoint::read(files.path("expanded.pt"), {"bert"});
    ASSERT_FALSE(kokoro);
    EXPECT_NE(kokoro.error().message.find("more elements than its storage"), std::string::npos);
}

TEST_F(CheckpointReaderTest, FortranOrderArrayReadsInRowMajorOrder)
{
    Result<StoredTensor> fortran = NpyArray::open(files.path("fortran.npy"));
    Result<StoredTensor> contiguous = NpyArray::open(files.path("fortran-c.npy"));
    ASSERT_TRUE(fortran && contiguous);
    EXPECT_EQ(fortran.value().shape(), (std::vector<int64_t>{2, 3, 4}));
    EXPECT_EQ(fortran.value().toFloat(), contiguous.value().toFloat());
}

// A mutation of a good file and what the reader must say about the result.
struct Corruption {
    const char* name;
    std::function<bool(std::string&)> mutate;
    const char* message;
};

bool replaceOnce(std::string& bytes, const std::string& from, const std::string& to)
{
    const size_t at = bytes.find(from);
    if (at == std::string::npos || bytes.find(from, at + 1) != std::string::npos)
        return false;
    bytes.replace(at, from.size(), to);
    return true;
}

uint32_t u32At(const std::string& bytes, size_t at)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The pickle is the first entry, stored at the start of the file; a change to it keeps its CRC-32 true,
// so the pickle reader, not the checksum, has to find what is wrong.
void updatePickleCrc(std::string& bytes)
{
    const size_t directory = u32At(bytes, bytes.size() - 22 + 16);
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    std::memcpy(&nameLength, bytes.data() + 26, 2);
    std::memcpy(&extraLength, bytes.data() + 28, 2);
    const uint32_t size = u32At(bytes, directory + 24);
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data() + 30 + nameLength + extraLength);
    const uint32_t crc = uint32_t(crc32(crc32(0, Z_NULL, 0), data, size));
    std::memcpy(bytes.data() + directory + 16, &crc, 4);
}

std::function<bool(std::string&)> patch(std::string from, std::string to)
{
    return [from, to](std::string& bytes) {
        if (!replaceOnce(bytes, from, to))
            return false;
        updatePickleCrc(bytes);
        return true;
    };
}

// Changes a field of the end record, or of the first central directory entry (the pickle's).
std::function<bool(std::string&)> endField(size_t offset, uint32_t value, size_t width = 4)
{
    return [=](std::string& bytes) {
        std::memcpy(bytes.data() + bytes.size() - 22 + offset, &value, width);
        return true;
    };
}

// Changes the zip64 locator's pointer (offset 0) or a field of the zip64 end record it points to.
bool zip64Field(std::string& bytes, size_t offset, uint64_t value)
{
    const size_t locator = bytes.size() - 22 - 20;
    if (u32At(bytes, locator) != 0x07064b50)
        return false;
    size_t at = locator + 8;
    if (offset > 0) {
        uint64_t record = 0;
        std::memcpy(&record, bytes.data() + at, 8);
        at = size_t(record) + offset;
    }
    std::memcpy(bytes.data() + at, &value, 8);
    return true;
}

// The first central directory entry (the pickle's) given the local header of the second.
bool pickleOnSecondHeader(std::string& bytes)
{
    const size_t first = u32At(bytes, bytes.size() - 22 + 16);
    uint16_t lengths[3];
    std::memcpy(lengths, bytes.data() + first + 28, 6);
    const size_t second = first + 46 + lengths[0] + lengths[1] + lengths[2];
    if (u32At(bytes, second) != 0x02014b50)
        return false;
    std::memcpy(bytes.data() + first + 42, bytes.data() + second + 42, 4);
    return true;
}

std::function<bool(std::string&)> directoryField(size_t offset, std::function<uint32_t(uint32_t)> change, size_t width = 4)
{
    return [=](std::string& bytes) {
        const size_t directory = u32At(bytes, bytes.size() - 22 + 16);
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + directory + offset, width);
        value = change(value);
        std::memcpy(bytes.data() + directory + offset, &value, width);
        return true;
    };
}

TEST_F(CheckpointReaderTest, CorruptCheckpointsGiveCleanErrors)
{
    const std::string good = readBytes(files.path("small.pt"));
    ASSERT_TRUE(TorchCheckpoint::open(files.path("small.pt")));
    using namespace std::string_literals;
    const std::vector<Corruption> cases{
        {"stride past the storage", patch("K\x03K\x01\x86"s, "K\x03K\x02\x86"s), "past the end of its storage"},
        {"offset past the storage", patch("QK\x00K\x02"s, "QK\xf0K\x02"s), "past the end of its storage"},
        {"storage longer than its data", patch("K\x06t"s, "K\x09t"s), "shorter than its element count"},
        {"unknown storage type", patch("FloatStorage", "FloatStorbge"), "torch.FloatStorbge"},
        {"persistent id of another kind", patch("storageq", "storbgeq"), "not a storage"},
        {"no stop mark", patch("s."s, "s("s), "ends before its stop mark"},
        {"unknown opcode", patch("\x80\x02}"s, "\x80\x02\xff"s), "unsupported opcode"},
        {"future protocol", patch("\x80\x02}"s, "\x80\x09}"s), "protocol"},
        {"pop of an empty stack", patch("}q\x00X"s, "0q\x00X"s), "pop"},
        {"memo entry never stored", patch("q\x0btq"s, "h\x7ftq"s), "never stored"},
        {"string past the end", patch("X\x01\x00\x00\x00w"s, "X\xff\xff\xff\x7fw"s), "runs past the end"},
        {"half a file", [](std::string& b) { b.resize(b.size() / 2); return true; }, "not a zip file"},
        {"end record cut", [](std::string& b) { b.pop_back(); return true; }, "not a zip file"},
        {"zip64 record outside the file", [](std::string& b) { return zip64Field(b, 0, 0x7fffff00); }, "not a zip file"},
        {"directory outside the file", [](std::string& b) { return zip64Field(b, 48, 0x7fffff00); }, "not a zip file"},
        {"too many entries", [](std::string& b) { return zip64Field(b, 32, uint64_t(1) << 40); }, "not a zip file"},
        {"several disks", endField(8, 1, 2), "not a zip file"},
        {"broken directory entry", directoryField(0, [](uint32_t) { return 0u; }), "not a zip file"},
        {"local header outside the file", directoryField(42, [](uint32_t) { return 0x7fffff00u; }), "outside the file"},
        {"unknown compression", directoryField(10, [](uint32_t) { return 99u; }, 2), "unsupported compression"},
        {"stored sizes differ", directoryField(20, [](uint32_t v) { return v - 1; }), "two different sizes"},
        {"wrong CRC-32", directoryField(16, [](uint32_t v) { return v ^ 1u; }), "does not match its CRC-32"},
        {"entry on another's local header", pickleOnSecondHeader, "names another entry"},
        {"entry running into the next", directoryField(20, [](uint32_t v) { return v + 64; }), "overlap"},
        {"encrypted entry", directoryField(8, [](uint32_t v) { return v | 1u; }, 2), "not a zip file"},
        {"bad local header", [](std::string& b) { b[0] = 'X'; return true; }, "bad local header"},
    };
    for (const Corruption& corruption : cases) {
        SCOPED_TRACE(corruption.name);
        std::string bytes = good;
        ASSERT_TRUE(corruption.mutate(bytes));
        const std::string path = files.path("corrupt.pt");
        writeBytes(path, bytes);
        Result<TorchCheckpoint> checkpoint = TorchCheckpoint::open(path);
        ASSERT_FALSE(checkpoint);
        EXPECT_EQ(checkpoint.error().code, Error::Code::corruptFile);
        EXPECT_NE(checkpoint.error().message.find(corruption.message), std::string::npos) << checkpoint.error().message;
    }
}

// Four floats followed by 128 MiB of zeros in a deflated entry of about 130 KB: only the array is held, it
// reads back exactly, and the zeros beyond still count for the entry's CRC-32.
TEST_F(CheckpointReaderTest, NpzEntryHoldsOnlyWhatItsArrayNeeds)
{
    const PeakGrowth peak;
    auto arrays = NpzArchive::open(files.path("padded.npz"));
    const uint64_t held = peak.bytes();
    ASSERT_TRUE(arrays) << arrays.error().message;
    // The array, the mapped file and the inflater's buffers take well under a MB; the entry would be 128 MiB.
    EXPECT_LT(held, uint64_t(16) << 20) << held << " bytes held";
    ASSERT_EQ(arrays.value().size(), 1u);
    EXPECT_EQ(arrays.value().at("small").shape(), (std::vector<int64_t>{4}));
    EXPECT_EQ(arrays.value().at("small").toFloat(), (std::vector<float>{-1.5f, -0.5f, 0.5f, 1.5f}));

    std::string bytes = readBytes(files.path("padded.npz"));
    ASSERT_TRUE(directoryField(16, [](uint32_t v) { return v ^ 1u; })(bytes));
    writeBytes(files.path("padded-crc.npz"), bytes);
    auto damaged = NpzArchive::open(files.path("padded-crc.npz"));
    ASSERT_FALSE(damaged);
    EXPECT_NE(damaged.error().message.find("does not match its CRC-32"), std::string::npos) << damaged.error().message;
}

// A header claiming a million floats in an entry holding four is refused by the entry's name before any of it
// is read.
TEST_F(CheckpointReaderTest, NpzArrayLargerThanItsEntryIsRefused)
{
    auto arrays = NpzArchive::open(files.path("padded-short.npz"));
    ASSERT_FALSE(arrays);
    EXPECT_EQ(arrays.error().code, Error::Code::corruptFile);
    const std::string& message = arrays.error().message;
    EXPECT_NE(message.find("padded-short.npz:big.npy"), std::string::npos) << message;
    EXPECT_NE(message.find("needs 4194432 bytes, the entry holds 144"), std::string::npos) << message;
}

// Random byte changes and cuts anywhere in real files: the reader fails cleanly or reads tensors whose
// every element lies inside the file (the sanitizer build checks the second).
TEST_F(CheckpointReaderTest, RandomDamageNeverReadsOutsideTheFile)
{
    uint32_t state = 2024;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (const char* name : {"small.pt", "sd.pt", "sd-compressed.npz"}) {
        const std::string good = readBytes(files.path(name));
        for (int round = 0; round < 400; ++round) {
            std::string bytes = good;
            if (round % 4 == 3) {
                bytes.resize(next() % bytes.size());
            } else {
                for (uint32_t flips = 1 + next() % 4; flips > 0; --flips)
                    bytes[next() % bytes.size()] = char(next() >> 24);
            }
            const std::string path = files.path(std::string("damaged-") + name);
            writeBytes(path, bytes);
            if (std::string(name).ends_with(".npz")) {
                auto arrays = NpzArchive::open(path);
                if (arrays)
                    for (const auto& [key, array] : arrays.value())
                        array.toFloat();
                continue;
            }
            Result<TorchCheckpoint> checkpoint = TorchCheckpoint::open(path);
            if (checkpoint)
                for (const auto& [key, tensor] : checkpoint.value().tensors())
                    tensor.toFloat();
            else
                EXPECT_FALSE(checkpoint.error().message.empty());
        }
    }
}

std::string npy(const std::string& header, size_t dataBytes)
{
    std::string bytes = "\x93NUMPY\x01";
    bytes += '\0';
    std::string padded = header;
    while ((10 + padded.size() + 1) % 64 != 0)
        padded += ' ';
    padded += '\n';
    bytes += char(padded.size() & 0xff);
    bytes += char(padded.size() >> 8);
    return bytes + padded + std::string(dataBytes, '\0');
}

TEST_F(CheckpointReaderTest, CorruptArraysGiveCleanErrors)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const std::vector<Case> cases{
        {"no magic", "NUMPY" + std::string(100, ' '), "no npy magic"},
        {"header past the end", npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2,), }", 8).substr(0, 40),
         "header runs past the end"},
        {"fewer elements than the shape", npy("{'descr': '<f4', 'fortran_order': False, 'shape': (3, 4), }", 44),
         "past the end of its storage"},
        {"object array", npy("{'descr': '|O', 'fortran_order': False, 'shape': (2,), }", 16), "unsupported element type"},
        {"big-endian", npy("{'descr': '>f4', 'fortran_order': False, 'shape': (2,), }", 8), "unsupported element type"},
        {"no shape", npy("{'descr': '<f4', 'fortran_order': False, }", 8), "lacks"},
        {"shape too large", npy("{'descr': '<f4', 'fortran_order': False, 'shape': (99999999999999999999,), }", 8),
         "unreadable shape"},
        {"unknown version", "\x93NUMPY\x07" + std::string(100, ' '), "unknown version"},
        {"header longer than numpy reads", std::string("\x93NUMPY\x02\x00\x11\x27\x00\x00", 12) + std::string(10100, ' '),
         "header of 10001 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.path("bad.npy");
        writeBytes(path, c.bytes);
        Result<StoredTensor> array = NpyArray::open(path);
        ASSERT_FALSE(array);
        EXPECT_NE(array.error().message.find(c.message), std::string::npos) << array.error().message;
    }
    writeBytes(files.path("good.npy"), npy("{'descr': '<f4', 'fortran_order': False, 'shape': (3, 4), }", 48));
    EXPECT_TRUE(NpyArray::open(files.path("good.npy")));
}

}

// A stored entry inflating far beyond what its tensors hold is refused before it is inflated.
TEST_F(CheckpointReaderTest, EntryLargerThanItsTensorsNeedIsRefused)
{
    Result<TorchCheckpoint> checkpoint = TorchCheckpoint::open(files.path("bomb.pt"));
    ASSERT_FALSE(checkpoint);
    EXPECT_EQ(checkpoint.error().code, Error::Code::corruptFile);
    EXPECT_NE(checkpoint.error().message.find("more than the 24 it can hold"), std::string::npos) << checkpoint.error().message;
}
