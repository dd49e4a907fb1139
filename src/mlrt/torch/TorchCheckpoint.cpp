/*
 * Opens a zip checkpoint, unpickles its object graph and binds the tensors found there to the
 * bytes of their storage entries. open runs the steps in order and stops at the first error: find
 * the top folder, refuse a byte order other than little, read the pickle, let collect name the
 * tensors, then let resolve read their storages. The checkpoint keeps the arena together with the
 * root, because the values point into nodes the arena owns. Once open has returned, tensorsUnder
 * and find only look things up in the finished map.
 */
#include "TorchCheckpoint.h"

#include "PickleReader.h"

#include <algorithm>
#include <optional>
#include <set>

namespace mlrt {

namespace {

// Bounds the recursion of collect, so a deeply nested graph ends in an error instead of exhausting
// the stack.
constexpr int maxDepth = 64;
// Far beyond the object table of any real checkpoint; a larger one is a zip bomb.
constexpr uint64_t maxPickleBytes = 64 << 20;
// The length of "little". A longer entry is already refused by its size when read.
constexpr uint64_t byteorderBytes = 6;

Error corrupt(const std::string& path, const std::string& what)
{
    return Error{Error::Code::corruptFile, path + " is not a readable PyTorch checkpoint: " + what};
}

// The archive's single top folder, from the entry that holds the pickle.
std::optional<std::string> pickleFolder(const ZipArchive& archive)
{
    std::optional<std::string> folder;
    for (const ZipArchive::Entry& entry : archive.entries()) {
        const std::string& name = entry.name;
        // The text from the first slash on must be exactly "/data.pkl": "archive/data.pkl" matches
        // and gives "archive/", while "a/b/data.pkl" and a bare "data.pkl" do not.
        const size_t slash = name.find('/');
        if (slash == std::string::npos || name.compare(slash, std::string::npos, "/data.pkl") != 0)
            continue;
        // With a second match it is unclear which pickle is meant, so the result is the same as
        // for none.
        if (folder)
            return std::nullopt;
        folder = name.substr(0, slash + 1);
    }
    return folder;
}

// The integer key 3 becomes "3". Keys of other kinds give an empty text, which makes collect skip
// the entry.
std::string keyText(const PickleValue& key)
{
    if (key.kind == PickleValue::Kind::string)
        return key.text;
    if (key.kind == PickleValue::Kind::integer)
        return std::to_string(key.integer);
    return {};
}

}

Result<TorchCheckpoint> TorchCheckpoint::open(const std::string& path)
{
    Result<ZipArchive> archive = ZipArchive::open(path);
    if (!archive)
        return archive.error().code == Error::Code::corruptFile
                   ? corrupt(path, "not a zip file (files from torch before 1.6 must be saved again)")
                   : archive.error();
    TorchCheckpoint checkpoint;
    checkpoint.m_archive = std::move(archive.value());
    std::optional<std::string> folder = pickleFolder(checkpoint.m_archive);
    if (!folder)
        return corrupt(path, "no single data.pkl");
    checkpoint.m_folder = *folder;
    // The entry is optional; without it the tensors are taken to be little-endian.
    if (const ZipArchive::Entry* order = checkpoint.m_archive.find(*folder + "byteorder")) {
        Result<ZipArchive::Bytes> bytes = checkpoint.m_archive.read(*order, byteorderBytes);
        if (!bytes)
            return bytes.error();
        if (std::string(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size()) != "little")
            return corrupt(path, "tensors stored big-endian");
    }
    // find cannot return null here, because pickleFolder has just matched an entry of exactly this
    // name.
    Result<ZipArchive::Bytes> pickle = checkpoint.m_archive.read(*checkpoint.m_archive.find(*folder + "data.pkl"), maxPickleBytes);
    if (!pickle)
        return pickle.error();
    checkpoint.m_arena = std::make_shared<PickleArena>();
    Result<PickleValue> root = PickleReader::read(pickle.value().data(), pickle.value().size(), *checkpoint.m_arena);
    if (!root)
        return corrupt(path, root.error().message);
    checkpoint.m_root = root.value();
    std::set<const PickleNode*> seen;
    Found found;
    if (Status collected = collect(checkpoint.m_root, "", 0, seen, found); !collected)
        return corrupt(path, collected.error().message);
    if (Status resolved = checkpoint.resolve(found); !resolved)
        return corrupt(path, resolved.error().message);
    return checkpoint;
}

// Records tensors under dotted paths, so a list under "a" gives "a.0", "a.1" and so on. A
// container is entered only once, which ends cycles and leaves the tensors of a shared container
// under the first path that led to it. Tensors themselves are not put in seen, so one tensor held
// under two keys gets both names.
Status TorchCheckpoint::collect(const PickleValue& value, const std::string& path, int depth,
                               std::set<const PickleNode*>& seen, Found& found)
{
    using Kind = PickleValue::Kind;
    if (depth > maxDepth)
        return Error{Error::Code::corruptFile, "objects nested too deeply"};
    auto child = [&](const std::string& key) { return path.empty() ? key : path + "." + key; };
    switch (value.kind) {
    case Kind::tensor:
        // Two routes can spell the same path, such as the key "a.b" and a key "b" inside "a";
        // emplace keeps the one met first.
        found.emplace(path, value.node);
        return {};
    case Kind::dict:
        if (!seen.insert(value.node).second)
            return {};
        for (const auto& [key, item] : value.node->entries) {
            const std::string name = keyText(key);
            if (name.empty())
                continue;
            if (Status done = collect(item, child(name), depth + 1, seen, found); !done)
                return done;
        }
        return {};
    case Kind::list:
    case Kind::tuple:
        if (!seen.insert(value.node).second)
            return {};
        for (size_t i = 0; i < value.node->items.size(); ++i)
            if (Status done = collect(value.node->items[i], child(std::to_string(i)), depth + 1, seen, found); !done)
                return done;
        return {};
    // Sets and opaque objects end up here, so tensors in an object's arguments or state get no
    // name.
    default:
        return {};
    }
}

// Every storage's bytes are read once, knowing how far all the tensors that view it reach.
Status TorchCheckpoint::resolve(const Found& found)
{
    // This pass has to finish before the next one starts, because a storage is read for its first
    // tensor and then reused. Two views ending at bytes 40 and 100 of one storage make its entry
    // 100.
    std::map<std::string, uint64_t> reached;
    for (const auto& [name, node] : found) {
        Result<uint64_t> bytes = StoredTensor::bytesReached(node->storageType, node->tensorShape, node->tensorStrides,
                                                           node->tensorOffset);
        if (!bytes)
            return Error{Error::Code::corruptFile, name + ": " + bytes.error().message};
        uint64_t& most = reached[node->storageKey];
        most = std::max(most, bytes.value());
    }
    for (const auto& [name, node] : found) {
        Result<StoredTensor> tensor = resolve(*node, reached[node->storageKey]);
        if (!tensor)
            return tensor.error();
        m_tensors.emplace(name, std::move(tensor.value()));
    }
    return {};
}

// Binds one tensor to its storage. The reached argument must be the farthest end among all tensors
// of that storage, since a later tensor gets the bytes cached for the first.
Result<StoredTensor> TorchCheckpoint::resolve(const PickleNode& tensor, uint64_t reached)
{
    const std::string& key = tensor.storageKey;
    const size_t elementBytes = StoredTensor::elementSize(tensor.storageType);
    // Keeps the multiplication by elementBytes further down from wrapping to a small limit.
    if (tensor.storageElements < 0 || uint64_t(tensor.storageElements) > UINT64_MAX / elementBytes)
        return Error{Error::Code::corruptFile, "storage " + key + " has an impossible element count"};
    const ZipArchive::Entry* entry = m_archive.find(m_folder + "data/" + key);
    if (!entry)
        return Error{Error::Code::corruptFile, "no data for storage " + key};
    auto known = m_storages.find(key);
    if (known == m_storages.end()) {
        // A storage holds what its tensors say and no more, so nothing larger is inflated, and of that only
        // what its tensors reach is kept.
        Result<ZipArchive::Bytes> bytes = m_archive.read(*entry, uint64_t(tensor.storageElements) * elementBytes, reached);
        if (!bytes)
            return bytes.error();
        known = m_storages.emplace(key, bytes.value()).first;
    }
    // Compares with the entry's full size, as the bytes kept may be fewer. Together with the upper
    // limit given to read, this makes the size exact for a storage's first tensor: 10 float32
    // elements need an entry of 40 bytes. It runs for cached storages too, because each tensor
    // carries its own element count.
    if (uint64_t(tensor.storageElements) > entry->size / elementBytes)
        return Error{Error::Code::corruptFile, "storage " + key + " is shorter than its element count"};
    // The data pointer is taken from the same Bytes object that the tensor keeps alive, not from
    // the one in m_storages.
    auto keepAlive = std::make_shared<ZipArchive::Bytes>(known->second);
    return StoredTensor::make(tensor.storageType, tensor.tensorShape, tensor.tensorStrides, tensor.tensorOffset,
                              keepAlive->data(), keepAlive->size(), keepAlive);
}

std::map<std::string, StoredTensor> TorchCheckpoint::tensorsUnder(const std::string& prefix) const
{
    if (prefix.empty())
        return m_tensors;
    // The map is sorted, so the matching names form one run that starts at lower_bound. The added
    // dot keeps "model" from matching "model2.weight"; it also leaves out a tensor named just
    // "model".
    const std::string start = prefix + ".";
    std::map<std::string, StoredTensor> found;
    for (auto it = m_tensors.lower_bound(start); it != m_tensors.end() && it->first.compare(0, start.size(), start) == 0; ++it)
        found.emplace(it->first.substr(start.size()), it->second);
    return found;
}

const StoredTensor* TorchCheckpoint::find(const std::string& name) const
{
    auto found = m_tensors.find(name);
    return found == m_tensors.end() ? nullptr : &found->second;
}

}
