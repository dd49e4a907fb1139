#pragma once

#include "PickleArena.h"
#include "PickleValue.h"
#include "StoredTensor.h"
#include "ZipArchive.h"

#include "mlrt/Result.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace mlrt {

// A checkpoint written by torch.save (a zip of one pickle and one entry per storage), read without
// running any of it. Tensors are views of the mapped file, so a large checkpoint costs address space,
// not memory, until its values are converted. Of a deflated storage only the bytes its tensors reach are
// held, however large the pickle and the entry's header say it is.
class TorchCheckpoint {
public:
    static Result<TorchCheckpoint> open(const std::string& path);

    // The unpickled object: a state dict, or a dict that holds one (Lightning keeps it under "state_dict").
    const PickleValue& root() const { return m_root; }
    // Every tensor reachable through dicts, lists and tuples from the root, named by its path of keys
    // joined with dots ("state_dict.linear.0.weight"; list items by their index).
    const std::map<std::string, StoredTensor>& tensors() const { return m_tensors; }
    // The tensors under one dict path with that path taken off their names ("state_dict" gives
    // "linear.0.weight"); an empty prefix gives all of them.
    std::map<std::string, StoredTensor> tensorsUnder(const std::string& prefix) const;
    const StoredTensor* find(const std::string& name) const;

private:
    using Found = std::map<std::string, const PickleNode*>;
    static Status collect(const PickleValue& value, const std::string& path, int depth, std::set<const PickleNode*>& seen,
                          Found& found);
    Status resolve(const Found& found);
    Result<StoredTensor> resolve(const PickleNode& tensor, uint64_t reached);

    ZipArchive m_archive;
    std::string m_folder;  // the archive's top folder, "archive/" for current torch
    std::shared_ptr<PickleArena> m_arena;
    PickleValue m_root;
    std::map<std::string, StoredTensor> m_tensors;
    std::map<std::string, ZipArchive::Bytes> m_storages;
};

}
