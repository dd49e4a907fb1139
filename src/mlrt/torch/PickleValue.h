#pragma once

#include "StoredTensor.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mlrt {

struct PickleNode;

// One value of an unpickled object graph. Containers and objects live in nodes owned by the reader's
// arena, so values copy cheaply and a list that holds itself cannot leak.
struct PickleValue {
    enum class Kind { none, boolean, integer, real, string, bytes, list, tuple, set, dict, global, object, storage, tensor };

    Kind kind = Kind::none;
    bool flag = false;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;         // string, bytes, or the "module.name" of a global
    PickleNode* node = nullptr;  // list, tuple, set, dict, object, storage, tensor

    bool isContainer() const { return node && kind != Kind::global; }
    // The entry of a dict under a string key; nothing for anything else.
    const PickleValue* get(const std::string& key) const;
};

// What a value of a container kind holds.
struct PickleNode {
    std::vector<PickleValue> items;                           // list, tuple, set; an object's arguments
    std::vector<std::pair<PickleValue, PickleValue>> entries;  // dict
    std::string className;                                    // object: the global it was made from
    std::vector<PickleValue> state;                           // object (and dict) state set by BUILD
    // storage, and the storage a tensor views: where its bytes are and what they hold
    std::string storageKey;
    StoredTensor::DType storageType = StoredTensor::DType::float32;
    int64_t storageElements = 0;
    // tensor: the view
    int64_t tensorOffset = 0;
    std::vector<int64_t> tensorShape;
    std::vector<int64_t> tensorStrides;
};

}
