/*
 * Decodes a Python pickle, as torch checkpoints hold it, into a graph of PickleValue nodes without
 * running any Python. Machine takes one opcode at a time and works on a value stack, a stack of
 * marks and a memo. Global names are checked against a fixed list and stay plain text; apply()
 * decides what a call to one produces. Tensors come out as descriptions of where their elements
 * lie, and no elements are read. Nodes live in the caller's arena, which must outlive the result.
 */
#include "PickleReader.h"

#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace mlrt {

namespace {

using Kind = PickleValue::Kind;
using DType = StoredTensor::DType;

// Bounds the value stack and, separately, the marks at 1,048,576 entries each, so a long run of
// one-byte opcodes cannot grow them without end.
constexpr size_t maxStack = 1u << 20;
constexpr size_t maxRank = 16;

// Both allowedGlobal and persistentLoad use this table, so a type added here is accepted as a name
// and given its element type in one step.
const std::map<std::string, DType>& storageTypes()
{
    static const std::map<std::string, DType> types{
        {"torch.DoubleStorage", DType::float64}, {"torch.FloatStorage", DType::float32},
        {"torch.HalfStorage", DType::float16},   {"torch.BFloat16Storage", DType::bfloat16},
        {"torch.LongStorage", DType::int64},     {"torch.IntStorage", DType::int32},
        {"torch.ShortStorage", DType::int16},    {"torch.CharStorage", DType::int8},
        {"torch.ByteStorage", DType::uint8},     {"torch.BoolStorage", DType::boolean},
    };
    return types;
}

// Every class and function a torch checkpoint of our converters names: those apply() interprets, the
// storage types, and plain data kept as opaque objects (sets and bytes as protocol 2 writes them, torch's
// version and size, numpy scalars, pyannote's task description; Python 3.11 writes an enum member as
// getattr(class, name), which apply() takes only in that form). Anything else is refused.
bool allowedGlobal(const std::string& name)
{
    static const std::set<std::string> allowed{
        "collections.OrderedDict", "builtins.dict", "torch._utils._rebuild_tensor", "torch._utils._rebuild_tensor_v2",
        "torch._utils._rebuild_parameter", "torch._utils._rebuild_parameter_with_state",
        "builtins.set", "__builtin__.set", "builtins.frozenset", "__builtin__.frozenset",
        "builtins.bytearray", "__builtin__.bytearray", "_codecs.encode", "builtins.getattr", "__builtin__.getattr",
        "torch.Size", "torch.device", "torch.torch_version.TorchVersion",
        "numpy.dtype", "numpy.core.multiarray.scalar", "numpy._core.multiarray.scalar",
        "pyannote.audio.core.task.Specifications", "pyannote.audio.core.task.Problem",
        "pyannote.audio.core.task.Resolution",
    };
    return allowed.count(name) || storageTypes().count(name);
}

// Holds the state of one run over the input. Two rules keep its indexing in bounds: m_position
// never exceeds m_size, and no mark lies above the top of the stack, since pop refuses to go below
// the newest mark.
class Machine {
public:
    // A memo read of a few bytes can repeat a long string, so the total text is limited to 16
    // times the input plus 1 MiB: 1,050,176 bytes for a 100-byte pickle. Each push and memo store
    // is charged, and a pop pays nothing back.
    Machine(const uint8_t* data, size_t size, PickleArena& arena)
        : m_data(data), m_size(size), m_arena(arena), m_textBudget(size * 16 + (1u << 20))
    {
    }

    Result<PickleValue> run()
    {
        while (m_position < m_size) {
            const uint8_t opcode = m_data[m_position++];
            if (opcode == '.') {
                // A leftover value or an open mark means the opcodes did not balance. Bytes after
                // the stop mark are not looked at.
                if (m_stack.size() != 1 || !m_marks.empty())
                    return fail("the stack does not end with one value");
                return m_stack.back();
            }
            if (Status done = step(opcode); !done)
                return done.error();
        }
        return fail("the data ends before its stop mark");
    }

private:
    static Error fail(const std::string& what) { return Error{Error::Code::corruptFile, "Unreadable checkpoint pickle: " + what}; }

    bool take(size_t count, const uint8_t*& bytes)
    {
        // Written as a subtraction because m_position + count could wrap for a count near the top
        // of size_t.
        if (count > m_size - m_position)
            return false;
        bytes = m_data + m_position;
        m_position += count;
        return true;
    }

    // Copies the bytes in the order they lie, so it relies on a host that stores numbers
    // little-endian, as pickle does.
    template <typename T>
    bool readLE(T& value)
    {
        const uint8_t* bytes = nullptr;
        if (!take(sizeof(T), bytes))
            return false;
        std::memcpy(&value, bytes, sizeof(T));
        return true;
    }

    bool readLine(std::string& line)
    {
        const void* end = std::memchr(m_data + m_position, '\n', m_size - m_position);
        if (!end)
            return false;
        const size_t length = size_t(static_cast<const uint8_t*>(end) - (m_data + m_position));
        line.assign(reinterpret_cast<const char*>(m_data + m_position), length);
        m_position += length + 1;
        return true;
    }

    Status push(PickleValue value)
    {
        if (m_stack.size() >= maxStack)
            return fail("the stack grows too deep");
        if (value.text.size() > m_textBudget)
            return fail("the text it holds outgrows the file");
        m_textBudget -= value.text.size();
        m_stack.push_back(std::move(value));
        return {};
    }

    // Gives nothing when the stack is empty or its top lies at the newest mark. Values below a
    // mark belong to the surrounding expression, and taking one would leave the mark pointing past
    // the end.
    std::optional<PickleValue> pop()
    {
        if (m_stack.empty() || (!m_marks.empty() && m_stack.size() <= m_marks.back()))
            return std::nullopt;
        PickleValue value = std::move(m_stack.back());
        m_stack.pop_back();
        return value;
    }

    // Takes what was pushed since the newest '(', in push order, and drops the mark. With 3 values
    // below the mark and 2 above, it returns those 2 and leaves 3, so a container pushed just
    // before the mark is on top again.
    std::optional<std::vector<PickleValue>> popToMark()
    {
        if (m_marks.empty())
            return std::nullopt;
        const size_t mark = m_marks.back();
        m_marks.pop_back();
        std::vector<PickleValue> items(std::make_move_iterator(m_stack.begin() + std::ptrdiff_t(mark)),
                                       std::make_move_iterator(m_stack.end()));
        m_stack.resize(mark);
        return items;
    }

    // Nodes are made here alone, so list, dict, tensor and the other kinds built this way have a
    // node, which the other methods use without a null check. Copies of the value share it:
    // filling a dictionary after it was memoized also fills the one the memo returns.
    PickleValue container(Kind kind, std::vector<PickleValue> items = {})
    {
        PickleValue value;
        value.kind = kind;
        value.node = m_arena.make();
        value.node->items = std::move(items);
        return value;
    }

    Status pushText(Kind kind, size_t length)
    {
        const uint8_t* bytes = nullptr;
        if (!take(length, bytes))
            return fail("a string runs past the end");
        PickleValue value;
        value.kind = kind;
        value.text.assign(reinterpret_cast<const char*>(bytes), length);
        return push(std::move(value));
    }

    template <typename Length>
    Status pushSizedText(Kind kind)
    {
        Length length{};
        if (!readLE(length))
            return fail("a string length runs past the end");
        if (uint64_t(length) > m_size - m_position)
            return fail("a string runs past the end");
        return pushText(kind, size_t(length));
    }

    Status pushInteger(int64_t number)
    {
        PickleValue value;
        value.kind = Kind::integer;
        value.integer = number;
        return push(std::move(value));
    }

    // Reads a little-endian two's complement integer of up to 8 bytes; no bytes mean 0. A longer
    // one is refused even if its value would fit.
    Status pushLong(size_t length)
    {
        if (length > 8)
            return fail("an integer too large for 64 bits");
        const uint8_t* bytes = nullptr;
        if (!take(length, bytes))
            return fail("an integer runs past the end");
        uint64_t bits = 0;
        for (size_t i = 0; i < length; ++i)
            bits |= uint64_t(bytes[i]) << (8 * i);
        // Spreads the sign into the missing high bytes: 00 FF gives 0xFF00, and the top bit of FF
        // turns that into -256, while FF 00 stays 255. Eight bytes already include the sign bit,
        // and a shift by 64 would be undefined.
        if (length > 0 && length < 8 && (bytes[length - 1] & 0x80))
            bits |= ~uint64_t(0) << (8 * length);
        return pushInteger(int64_t(bits));
    }

    // Stores the top value and leaves it on the stack. The memo keeps its own copy of the text, so
    // that is charged as in push.
    Status memoPut(uint64_t index)
    {
        if (m_stack.empty())
            return fail("a memo entry of an empty stack");
        if (m_stack.back().text.size() > m_textBudget)
            return fail("the text it holds outgrows the file");
        m_textBudget -= m_stack.back().text.size();
        m_memo[index] = m_stack.back();
        return {};
    }

    Status memoGet(uint64_t index)
    {
        auto found = m_memo.find(index);
        if (found == m_memo.end())
            return fail("a memo entry that was never stored");
        return push(found->second);
    }

    Status pushGlobal(const std::string& module, const std::string& name)
    {
        PickleValue value;
        value.kind = Kind::global;
        value.text = module + "." + name;
        // The name is only compared with the list; nothing is imported. The module torch and the
        // name FloatStorage simply become the string torch.FloatStorage.
        if (!allowedGlobal(value.text))
            return fail("it names " + value.text + ", which no checkpoint needs");
        return push(std::move(value));
    }

    // Accepts a tuple or list of at most 16 integers. An empty one is valid and describes a scalar
    // tensor; a single item of another kind refuses the whole list.
    static std::optional<std::vector<int64_t>> integers(const PickleValue& value)
    {
        if (value.kind != Kind::tuple && value.kind != Kind::list)
            return std::nullopt;
        if (value.node->items.size() > maxRank)
            return std::nullopt;
        std::vector<int64_t> numbers;
        for (const PickleValue& item : value.node->items) {
            if (item.kind != Kind::integer)
                return std::nullopt;
            numbers.push_back(item.integer);
        }
        return numbers;
    }

    // torch._utils._rebuild_tensor(_v2)(storage, offset, size, stride, ...)
    Result<PickleValue> rebuildTensor(const std::vector<PickleValue>& args)
    {
        // Arguments after the fourth are ignored. The storage's key, type and element count are
        // copied into the tensor's own node, so several tensors can view one storage at different
        // offsets. Only the kinds and the equal lengths of shape and strides are checked here; the
        // numbers pass through as written.
        if (args.size() < 4 || args[0].kind != Kind::storage || args[1].kind != Kind::integer)
            return fail("a tensor without its storage and offset");
        std::optional<std::vector<int64_t>> shape = integers(args[2]);
        std::optional<std::vector<int64_t>> strides = integers(args[3]);
        if (!shape || !strides || shape->size() != strides->size())
            return fail("a tensor with an unreadable shape");
        PickleValue tensor = container(Kind::tensor);
        tensor.node->storageKey = args[0].node->storageKey;
        tensor.node->storageType = args[0].node->storageType;
        tensor.node->storageElements = args[0].node->storageElements;
        tensor.node->tensorOffset = args[1].integer;
        tensor.node->tensorShape = std::move(*shape);
        tensor.node->tensorStrides = std::move(*strides);
        return tensor;
    }

    // Interprets a call by its name alone. Dictionaries, tensors and parameters get their own
    // form; the other listed names become opaque objects with class name and arguments. A set made
    // by calling builtins.set is therefore a Kind::object, while the opcodes 0x8f and 0x91 make a
    // Kind::set.
    Result<PickleValue> apply(const PickleValue& callable, const PickleValue& arguments)
    {
        if (callable.kind != Kind::global)
            return fail("a call of something that is not a class or function");
        if (arguments.kind != Kind::tuple)
            return fail("a call whose arguments are not a tuple");
        const std::vector<PickleValue>& args = arguments.node->items;
        const std::string& name = callable.text;
        if (name == "collections.OrderedDict" || name == "builtins.dict") {
            // The items arrive later through setItems, which asks for Kind::dict whichever of the
            // two names made it.
            if (!args.empty())
                return fail("a dictionary made from arguments");
            return container(Kind::dict);
        }
        // A getattr in the accepted form goes on to become an opaque object at the end; no
        // attribute is fetched.
        if ((name == "builtins.getattr" || name == "__builtin__.getattr") &&
            (args.size() != 2 || args[0].kind != Kind::global || args[1].kind != Kind::string))
            return fail("a getattr that is not a member of a class");
        if (name == "torch._utils._rebuild_tensor_v2" || name == "torch._utils._rebuild_tensor")
            return rebuildTensor(args);
        if (name == "torch._utils._rebuild_parameter" || name == "torch._utils._rebuild_parameter_with_state") {
            if (args.empty() || args[0].kind != Kind::tensor)
                return fail("a parameter without its tensor");
            // The parameter is the tensor itself and shares its node; the other arguments are
            // dropped.
            return args[0];
        }
        PickleValue object = container(Kind::object, args);
        object.node->className = name;
        return object;
    }

    // ('storage', torch.FloatStorage, key, location, element count)
    Status persistentLoad()
    {
        std::optional<PickleValue> id = pop();
        if (!id || id->kind != Kind::tuple || id->node->items.size() != 5)
            return fail("a persistent id that is not a storage");
        const std::vector<PickleValue>& parts = id->node->items;
        if (parts[0].kind != Kind::string || parts[0].text != "storage" || parts[1].kind != Kind::global ||
            parts[2].kind != Kind::string || parts[4].kind != Kind::integer || parts[4].integer < 0)
            return fail("a persistent id that is not a storage");
        auto type = storageTypes().find(parts[1].text);
        if (type == storageTypes().end())
            return fail("a storage of unknown type " + parts[1].text);
        // The id ('storage', torch.FloatStorage, '0', 'cpu', 6) gives a float32 storage with key 0
        // and 6 elements. The location, parts[3], is not read, and a repeated id makes a separate
        // node with the same key.
        PickleValue storage = container(Kind::storage);
        storage.node->storageKey = parts[2].text;
        storage.node->storageType = type->second;
        storage.node->storageElements = parts[4].integer;
        return push(std::move(storage));
    }

    Status call()
    {
        std::optional<PickleValue> args = pop();
        std::optional<PickleValue> callable = pop();
        if (!args || !callable)
            return fail("a call without its arguments");
        Result<PickleValue> made = apply(*callable, *args);
        if (!made)
            return made.error();
        return push(std::move(made.value()));
    }

    Status build()
    {
        std::optional<PickleValue> state = pop();
        // The state is off the stack by now, so the object must be the next value above the newest
        // mark. It stays there, as its node is changed in place.
        if (!state || m_stack.empty() || (!m_marks.empty() && m_stack.size() <= m_marks.back()))
            return fail("a state without its object");
        PickleValue& target = m_stack.back();
        if (target.kind != Kind::object && target.kind != Kind::dict)
            return {};  // a tensor's or storage's state carries nothing a reader needs
        target.node->state.push_back(std::move(*state));
        return {};
    }

    Status setItems(std::vector<PickleValue> items)
    {
        if (items.size() % 2 != 0 || m_stack.empty() || m_stack.back().kind != Kind::dict)
            return fail("dictionary items without their dictionary");
        // Pairs are appended in file order without a search for the key, so a key set twice leaves
        // two entries.
        auto& entries = m_stack.back().node->entries;
        for (size_t i = 0; i < items.size(); i += 2)
            entries.emplace_back(std::move(items[i]), std::move(items[i + 1]));
        return {};
    }

    Status appendItems(std::vector<PickleValue> items)
    {
        if (m_stack.empty())
            return fail("list items without their list");
        PickleValue& target = m_stack.back();
        // Sets are filled the way lists are, with duplicates kept.
        if (target.kind != Kind::list && target.kind != Kind::set)
            return fail("list items without their list");
        for (PickleValue& item : items)
            target.node->items.push_back(std::move(item));
        return {};
    }

    Status tuple(size_t count)
    {
        std::vector<PickleValue> items(count);
        // The last item is on top, so filling runs from the back: after pushes of a and b, b goes
        // to items[1] and a to items[0]. The decrement sits in the condition because an unsigned i
        // >= 0 would always hold.
        for (size_t i = count; i-- > 0;) {
            std::optional<PickleValue> item = pop();
            if (!item)
                return fail("a tuple with too few items");
            items[i] = std::move(*item);
        }
        return push(container(Kind::tuple, std::move(items)));
    }

    // run has already stepped past the opcode byte, so operands start at m_position. A failure
    // ends the run, so a stack left half changed is not used again.
    Status step(uint8_t opcode)
    {
        switch (opcode) {
        case 0x80: {  // PROTO
            uint8_t version = 0;
            if (!readLE(version) || version > 5)
                return fail("an unknown protocol version");
            return {};
        }
        case 0x95: {  // FRAME
            uint64_t length = 0;
            // The length is read just to step over it: frames help when reading from a stream, and
            // here the whole input is in memory.
            return readLE(length) ? Status{} : fail("a frame header runs past the end");
        }
        case '(':
            if (m_marks.size() >= maxStack)
                return fail("too many marks");
            m_marks.push_back(m_stack.size());
            return {};
        case ')': return push(container(Kind::tuple));
        case 't': {
            std::optional<std::vector<PickleValue>> items = popToMark();
            return items ? push(container(Kind::tuple, std::move(*items))) : fail("a tuple without its mark");
        }
        case 0x85: return tuple(1);
        case 0x86: return tuple(2);
        case 0x87: return tuple(3);
        case ']': return push(container(Kind::list));
        case 'l': {
            std::optional<std::vector<PickleValue>> items = popToMark();
            return items ? push(container(Kind::list, std::move(*items))) : fail("a list without its mark");
        }
        case 'a': {
            std::optional<PickleValue> item = pop();
            if (!item)
                return fail("an append without its item");
            std::vector<PickleValue> items;
            items.push_back(std::move(*item));
            return appendItems(std::move(items));
        }
        case 'e':
        case 0x90: {  // APPENDS, ADDITEMS
            std::optional<std::vector<PickleValue>> items = popToMark();
            return items ? appendItems(std::move(*items)) : fail("items without their mark");
        }
        case '}': return push(container(Kind::dict));
        case 'd': {
            std::optional<std::vector<PickleValue>> items = popToMark();
            if (!items)
                return fail("a dictionary without its mark");
            // The items come off first, so that the new dictionary is on top, where setItems looks
            // for it.
            if (Status pushed = push(container(Kind::dict)); !pushed)
                return pushed;
            return setItems(std::move(*items));
        }
        case 's': {
            std::optional<PickleValue> value = pop();
            std::optional<PickleValue> key = pop();
            if (!value || !key)
                return fail("a dictionary item without its key");
            std::vector<PickleValue> items;
            items.push_back(std::move(*key));
            items.push_back(std::move(*value));
            return setItems(std::move(items));
        }
        case 'u': {
            std::optional<std::vector<PickleValue>> items = popToMark();
            return items ? setItems(std::move(*items)) : fail("dictionary items without their mark");
        }
        case 0x8f: return push(container(Kind::set));
        case 0x91: {  // FROZENSET
            std::optional<std::vector<PickleValue>> items = popToMark();
            return items ? push(container(Kind::set, std::move(*items))) : fail("a set without its mark");
        }
        case 'N': return push(PickleValue{});
        case 0x88:
        case 0x89: {
            PickleValue value;
            value.kind = Kind::boolean;
            value.flag = opcode == 0x88;
            return push(std::move(value));
        }
        case 'J': {
            int32_t number = 0;
            return readLE(number) ? pushInteger(number) : fail("an integer runs past the end");
        }
        case 'K': {
            uint8_t number = 0;
            return readLE(number) ? pushInteger(number) : fail("an integer runs past the end");
        }
        case 'M': {
            uint16_t number = 0;
            return readLE(number) ? pushInteger(number) : fail("an integer runs past the end");
        }
        case 0x8a: {
            uint8_t length = 0;
            return readLE(length) ? pushLong(length) : fail("an integer runs past the end");
        }
        case 0x8b: {
            uint32_t length = 0;
            return readLE(length) ? pushLong(length) : fail("an integer runs past the end");
        }
        case 'G': {
            const uint8_t* bytes = nullptr;
            if (!take(8, bytes))
                return fail("a float runs past the end");
            // Unlike the integers, a float is stored big-endian, so the bytes are shifted in from
            // the top: 3F F0 and six zero bytes give 1.0.
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | bytes[i];
            PickleValue value;
            value.kind = Kind::real;
            std::memcpy(&value.real, &bits, 8);
            return push(std::move(value));
        }
        case 'X': return pushSizedText<uint32_t>(Kind::string);
        case 0x8c: return pushSizedText<uint8_t>(Kind::string);
        case 0x8d: return pushSizedText<uint64_t>(Kind::string);
        // Byte strings, including those Python 2 wrote as str, get Kind::bytes and are not
        // decoded. They fail the checks for Kind::string, such as the one in STACK_GLOBAL.
        case 'T': return pushSizedText<uint32_t>(Kind::bytes);
        case 'U': return pushSizedText<uint8_t>(Kind::bytes);
        case 'B': return pushSizedText<uint32_t>(Kind::bytes);
        case 'C': return pushSizedText<uint8_t>(Kind::bytes);
        case 0x8e:
        case 0x96: return pushSizedText<uint64_t>(Kind::bytes);
        case 'c': {
            std::string module;
            std::string name;
            if (!readLine(module) || !readLine(name))
                return fail("a global name runs past the end");
            return pushGlobal(module, name);
        }
        case 0x93: {  // STACK_GLOBAL
            std::optional<PickleValue> name = pop();
            std::optional<PickleValue> module = pop();
            if (!name || !module || name->kind != Kind::string || module->kind != Kind::string)
                return fail("a global without its names");
            return pushGlobal(module->text, name->text);
        }
        case 'R': return call();
        // This opcode asks for cls.__new__ with an argument tuple. As nothing is constructed here,
        // it can share call() with 'R'.
        case 0x81: return call();
        case 'b': return build();
        case 'Q': return persistentLoad();
        case 'q': {
            uint8_t index = 0;
            return readLE(index) ? memoPut(index) : fail("a memo index runs past the end");
        }
        case 'r': {
            uint32_t index = 0;
            return readLE(index) ? memoPut(index) : fail("a memo index runs past the end");
        }
        // Carries no index and takes the number of entries so far: after indices 0 to 2 the next
        // is 3.
        case 0x94: return memoPut(m_memo.size());
        case 'h': {
            uint8_t index = 0;
            return readLE(index) ? memoGet(index) : fail("a memo index runs past the end");
        }
        case 'j': {
            uint32_t index = 0;
            return readLE(index) ? memoGet(index) : fail("a memo index runs past the end");
        }
        case '0': return pop() ? Status{} : fail("a pop of an empty stack");
        case '1': return popToMark() ? Status{} : fail("a pop without its mark");
        case '2':
            if (m_stack.empty())
                return fail("a copy of an empty stack");
            return push(m_stack.back());
        default:
            // The text opcodes of protocol 0 for numbers and strings, such as 'I' and 'S', end
            // here as well.
            return fail("unsupported opcode " + std::to_string(opcode));
        }
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    PickleArena& m_arena;
    size_t m_textBudget;
    std::vector<PickleValue> m_stack;
    std::vector<size_t> m_marks;
    // A map, because the file chooses the indices: a single entry at 4,000,000,000 still costs one
    // element.
    std::map<uint64_t, PickleValue> m_memo;
};

}

// Strings are copied out of data, so it may be released after the call, unlike the arena. After an
// error, the nodes made so far stay in the arena.
Result<PickleValue> PickleReader::read(const uint8_t* data, size_t size, PickleArena& arena)
{
    return Machine(data, size, arena).run();
}

}
