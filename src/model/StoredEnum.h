#pragma once

#include "model/RawEnum.h"

// An enumeration with a raw-value table, stored by its raw text.
template <typename E>
concept StoredEnum = requires { RawEnumTraits<E>::table; };
