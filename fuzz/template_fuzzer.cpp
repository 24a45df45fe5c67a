// Templates for C_GetAttributeValue and C_FindObjectsInit: attribute types,
// value lengths and null values from the input, values from the input or
// read from one of the objects. C_GetAttributeValue must answer each entry
// as it answers that entry alone, sum the entries up by the precedence of
// its codes, and write no byte beyond the length it reports; the search must
// find exactly the visible objects whose attributes, read one by one, equal
// every entry of the template.
//
// Input: a byte of choices (login), the object to read, the reading
// template, then the search template.
#include <cstring>
#include <vector>

#include "harness.h"

namespace {

// The attribute types of the token's objects, and a few that none has.
constexpr CK_ATTRIBUTE_TYPE KnownTypes[] = {
    CKA_CLASS,         CKA_TOKEN,           CKA_PRIVATE,          CKA_MODIFIABLE,         CKA_LABEL,
    CKA_KEY_TYPE,      CKA_ID,              CKA_START_DATE,       CKA_END_DATE,           CKA_DERIVE,
    CKA_LOCAL,         CKA_SUBJECT,         CKA_SENSITIVE,        CKA_SECONDARY_AUTH,     CKA_AUTH_PIN_FLAGS,
    CKA_DECRYPT,       CKA_SIGN,            CKA_SIGN_RECOVER,     CKA_UNWRAP,             CKA_EXTRACTABLE,
    CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE, CKA_MODULUS,     CKA_PUBLIC_EXPONENT,    CKA_PRIVATE_EXPONENT,
    CKA_PRIME_1,       CKA_PRIME_2,         CKA_EXPONENT_1,       CKA_EXPONENT_2,         CKA_COEFFICIENT,
    CKA_APPLICATION,   CKA_OBJECT_ID,       CKA_VALUE,            CKA_CERTIFICATE_TYPE,   CKA_ISSUER,
    CKA_SERIAL_NUMBER, CKA_HW_FEATURE_TYPE, CKA_ENCRYPT,          CKA_VERIFY,             CKA_VENDOR_DEFINED,
};
constexpr size_t KnownTypeCount = sizeof KnownTypes / sizeof KnownTypes[0];
constexpr uint8_t OutputPattern = 0xCB;

struct Entry {
    CK_ATTRIBUTE_TYPE type;
    bool null;
    CK_ULONG length;
    std::vector<uint8_t> value;  // the search value, or the room of a read
};

struct Read {
    CK_RV rv;
    CK_ULONG length;
    std::vector<uint8_t> bytes;
};

// rv of one entry read alone from the object: its code, length and buffer.
Read read_one(CK_FUNCTION_LIST_PTR p11, CK_OBJECT_HANDLE object, const Entry& entry) {
    Buffers buffers;
    CK_BYTE_PTR value = entry.null || entry.length > MAX_BUFFER
                            ? nullptr
                            : buffers.add(static_cast<size_t>(entry.length), Role::output);
    CK_ATTRIBUTE attribute{entry.type, value, entry.length};
    Read read{p11->C_GetAttributeValue(0, object, &attribute, 1), attribute.ulValueLen, {}};
    if (value != nullptr) read.bytes.assign(value, value + entry.length);
    return read;
}

class TemplateDriver {
public:
    TemplateDriver(CK_FUNCTION_LIST_PTR p11, FuzzInput& in) : p11_(p11), in_(in) {}

    void setup() {
        open_session(p11_, (in_.byte() & 0x01) != 0);
    }

    // A template's entries; values come from the input, or, for a search,
    // from an object's own attribute with a byte changed or not.
    std::vector<Entry> entries(bool forSearch) {
        std::vector<Entry> list(in_.byte() % 9);
        for (Entry& entry : list) {
            const uint8_t typeChoice = in_.byte();
            entry.type = typeChoice < 0xE0 ? KnownTypes[typeChoice % KnownTypeCount]
                                           : static_cast<CK_ATTRIBUTE_TYPE>(in_.word());
            const uint8_t valueChoice = in_.byte();
            entry.null = (valueChoice & 0x07) == 0x07;
            if (forSearch && (valueChoice & 0x08) && borrow(entry, valueChoice)) continue;
            entry.length = static_cast<CK_ULONG>(in_.word());
            if (entry.length <= MAX_BUFFER) {
                entry.value.resize(static_cast<size_t>(entry.length));
                if (forSearch) in_.bytes(entry.value.data(), entry.value.size());
            }
        }
        return list;
    }

    void read_attributes() {
        const CK_OBJECT_HANDLE object = static_cast<CK_OBJECT_HANDLE>(in_.handle());
        const std::vector<Entry> list = entries(false);
        Buffers buffers;
        std::vector<CK_ATTRIBUTE> attributes;
        CK_ATTRIBUTE_PTR array = build(list, Role::output, buffers, attributes);
        const ObservableState before = observe(p11_);
        const CK_ULONG count = static_cast<CK_ULONG>(list.size());
        const CK_RV rv = p11_->C_GetAttributeValue(0, object, array, count);
        Leeway leeway;
        leeway.writesOutputs = rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID;
        check_answer(p11_, "C_GetAttributeValue", rv, buffers, before, leeway);

        bool sensitive = false;
        bool typeInvalid = false;
        bool tooSmall = false;
        for (size_t i = 0; i < list.size(); ++i) {
            const CK_ATTRIBUTE& served = array[i];
            if (served.type != attributes[i].type || served.pValue != attributes[i].pValue) {
                fuzz_fail("C_GetAttributeValue", "changed an entry's type or value pointer", rv);
            }
            check_served(served, list[i].length, rv);
            const Read alone = read_one(p11_, object, list[i]);
            if (rv == CKR_OBJECT_HANDLE_INVALID || alone.rv == CKR_OBJECT_HANDLE_INVALID) {
                if (alone.rv != rv) fuzz_fail("C_GetAttributeValue", "the object check differs with the template", rv);
                continue;
            }
            sensitive = sensitive || alone.rv == CKR_ATTRIBUTE_SENSITIVE;
            typeInvalid = typeInvalid || alone.rv == CKR_ATTRIBUTE_TYPE_INVALID;
            tooSmall = tooSmall || alone.rv == CKR_BUFFER_TOO_SMALL;
            if (alone.length != served.ulValueLen) {
                fuzz_fail("C_GetAttributeValue", "an entry's length differs from its answer alone", rv);
            }
            const bool clock = object == 4 && list[i].type == CKA_VALUE;
            if (!clock && served.pValue != nullptr && !alone.bytes.empty() &&
                std::memcmp(served.pValue, alone.bytes.data(), alone.bytes.size()) != 0) {
                fuzz_fail("C_GetAttributeValue", "an entry's value differs from its answer alone", rv);
            }
        }
        if (rv == CKR_OBJECT_HANDLE_INVALID) return;
        const CK_RV summed = sensitive     ? CKR_ATTRIBUTE_SENSITIVE
                             : typeInvalid ? CKR_ATTRIBUTE_TYPE_INVALID
                             : tooSmall    ? CKR_BUFFER_TOO_SMALL
                                           : CKR_OK;
        if (summed != rv) fuzz_fail("C_GetAttributeValue", "the code does not follow the precedence", rv);
    }

    void search() {
        const std::vector<Entry> list = entries(true);
        Buffers buffers;
        std::vector<CK_ATTRIBUTE> attributes;
        CK_ATTRIBUTE_PTR array = build(list, Role::input, buffers, attributes);
        const ObservableState before = observe(p11_);
        const CK_RV rv = p11_->C_FindObjectsInit(0, array, static_cast<CK_ULONG>(list.size()));
        check_answer(p11_, "C_FindObjectsInit", rv, buffers, before);
        if (rv != CKR_OK) fuzz_fail("C_FindObjectsInit", "refused a template", rv);

        // Maxima from the input, then until the stack is empty.
        std::vector<CK_ULONG> found;
        for (int calls = 0; calls < 16; ++calls) {
            const CK_ULONG max = calls < 8 ? in_.byte() % 5 : 4;
            std::vector<CK_OBJECT_HANDLE> handles(max);
            CK_ULONG count = 0xFFFF;
            if (p11_->C_FindObjects(0, handles.data(), max, &count) != CKR_OK) fuzz_fail("C_FindObjects", "refused", 0);
            check_search_results(handles.data(), count, max, found);
            if (count == 0 && max > 0) break;
        }
        for (size_t i = 1; i < found.size(); ++i) {
            if (found[i] > found[i - 1]) fuzz_fail("C_FindObjects", "handles out of descending order", 0);
        }
        check_matches(list, found);
        if (p11_->C_FindObjectsFinal(0) != CKR_OK) fuzz_fail("C_FindObjectsFinal", "refused", 0);
    }

private:
    // The template of the entries in buffers, each value exactly as long as
    // its length: the search values as inputs, the reading room as outputs.
    // attributes keeps a copy of what was handed over.
    static CK_ATTRIBUTE_PTR build(const std::vector<Entry>& list, Role role, Buffers& buffers,
                                  std::vector<CK_ATTRIBUTE>& attributes) {
        for (const Entry& entry : list) {
            CK_BYTE_PTR value = nullptr;
            if (!entry.null && entry.length <= MAX_BUFFER) {
                value = role == Role::input ? buffers.add_copy(entry.value.data(), entry.value.size(), role)
                                            : buffers.add(static_cast<size_t>(entry.length), role);
            }
            attributes.push_back({entry.type, value, entry.length});
        }
        return reinterpret_cast<CK_ATTRIBUTE_PTR>(
            buffers.add_copy(attributes.data(), attributes.size() * sizeof(CK_ATTRIBUTE), role));
    }

    // Takes the value of an object's attribute of the entry's type.
    bool borrow(Entry& entry, uint8_t choice) {
        const CK_OBJECT_HANDLE object = 1 + ((choice >> 4) & 0x03);
        Entry probe{entry.type, false, 2048, {}};
        Read read = read_one(p11_, object, probe);
        if (read.rv != CKR_OK) return false;
        entry.length = read.length;
        entry.value.assign(read.bytes.begin(), read.bytes.begin() + static_cast<std::ptrdiff_t>(read.length));
        if ((choice & 0x40) && !entry.value.empty()) entry.value[in_.byte() % entry.value.size()] ^= in_.byte();
        return true;
    }

    // What a served entry must show: the unavailable length and an untouched
    // buffer, or a length within the room given and no byte written past it.
    static void check_served(const CK_ATTRIBUTE& served, CK_ULONG room, CK_RV rv) {
        const auto* bytes = static_cast<const uint8_t*>(served.pValue);
        CK_ULONG untouchedFrom = 0;
        if (served.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
            untouchedFrom = 0;
        } else if (bytes != nullptr) {
            if (served.ulValueLen > room) fuzz_fail("C_GetAttributeValue", "a length beyond the room given", rv);
            untouchedFrom = served.ulValueLen;
        }
        if (bytes == nullptr) return;
        for (CK_ULONG i = untouchedFrom; i < room; ++i) {
            if (bytes[i] != OutputPattern) fuzz_fail("C_GetAttributeValue", "wrote past the length it reports", rv);
        }
    }

    // Every visible object matches exactly when each entry equals the
    // object's attribute as C_GetAttributeValue reads it; a hidden object
    // is never returned.
    void check_matches(const std::vector<Entry>& list, const std::vector<CK_ULONG>& found) {
        bool namesClockValue = false;
        for (const Entry& entry : list) namesClockValue = namesClockValue || entry.type == CKA_VALUE;
        for (CK_OBJECT_HANDLE object = 1; object <= 4; ++object) {
            if (object == 4 && namesClockValue) continue;  // the clock moves between the calls
            bool wasFound = false;
            for (CK_ULONG handle : found) wasFound = wasFound || handle == object;
            CK_ULONG size = 0;
            const bool visible = p11_->C_GetObjectSize(0, object, &size) == CKR_OK;
            bool matches = visible;
            for (const Entry& entry : list) {
                if (!matches) break;
                matches = !entry.null && entry.length <= MAX_BUFFER && entry_equal(object, entry);
            }
            if (wasFound != matches) fuzz_fail("C_FindObjects", wasFound ? "found an object that does not match" : "missed a match", 0);
        }
    }

    bool entry_equal(CK_OBJECT_HANDLE object, const Entry& entry) {
        Entry probe{entry.type, false, entry.length, {}};
        const Read read = read_one(p11_, object, probe);
        return read.rv == CKR_OK && read.length == entry.length &&
               (entry.value.empty() || std::memcmp(read.bytes.data(), entry.value.data(), entry.value.size()) == 0);
    }

    CK_FUNCTION_LIST_PTR p11_;
    FuzzInput& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_module();
    FuzzInput in(data, size);
    TemplateDriver driver(module_functions(), in);
    driver.setup();
    driver.read_attributes();
    driver.search();
    return 0;
}
