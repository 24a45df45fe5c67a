#include "bridge/bridge_call_record.h"

namespace {

struct KindRow {
    std::string_view parameter;
    ParamKind kind;
};

// How each parameter name of the function list is shown.
constexpr KindRow ParameterKinds[] = {
    {"hSession", ParamKind::number},
    {"slotID", ParamKind::number},
    {"flags", ParamKind::number},
    {"hObject", ParamKind::number},
    {"hKey", ParamKind::number},
    {"hBaseKey", ParamKind::number},
    {"hWrappingKey", ParamKind::number},
    {"hUnwrappingKey", ParamKind::number},
    {"hEncryptionKey", ParamKind::number},
    {"hAuthenticationKey", ParamKind::number},
    {"ulCount", ParamKind::number},
    {"ulAttributeCount", ParamKind::number},
    {"ulPublicKeyAttributeCount", ParamKind::number},
    {"ulPrivateKeyAttributeCount", ParamKind::number},
    {"ulMaxObjectCount", ParamKind::number},
    {"ulPinLen", ParamKind::number},
    {"ulOldLen", ParamKind::number},
    {"ulNewLen", ParamKind::number},
    {"ulDataLen", ParamKind::number},
    {"ulEncryptedDataLen", ParamKind::number},
    {"ulPartLen", ParamKind::number},
    {"ulEncryptedPartLen", ParamKind::number},
    {"ulSignatureLen", ParamKind::number},
    {"ulWrappedKeyLen", ParamKind::number},
    {"ulOperationStateLen", ParamKind::number},
    {"ulSeedLen", ParamKind::number},
    {"ulRandomLen", ParamKind::number},

    {"tokenPresent", ParamKind::boolean},
    {"userType", ParamKind::userType},
    {"type", ParamKind::mechanismType},
    {"pMechanism", ParamKind::mechanism},

    {"pTemplate", ParamKind::templateIn},
    {"pPublicKeyTemplate", ParamKind::templateIn},
    {"pPrivateKeyTemplate", ParamKind::templateIn},

    {"pulCount", ParamKind::length},
    {"pulDataLen", ParamKind::length},
    {"pulDigestLen", ParamKind::length},
    {"pulEncryptedDataLen", ParamKind::length},
    {"pulEncryptedPartLen", ParamKind::length},
    {"pulLastEncryptedPartLen", ParamKind::length},
    {"pulLastPartLen", ParamKind::length},
    {"pulOperationStateLen", ParamKind::length},
    {"pulPartLen", ParamKind::length},
    {"pulSignatureLen", ParamKind::length},
    {"pulWrappedKeyLen", ParamKind::length},

    {"pulSize", ParamKind::outValue},
    {"pulObjectCount", ParamKind::outValue},
    {"phSession", ParamKind::outValue},
    {"phObject", ParamKind::outValue},
    {"phNewObject", ParamKind::outValue},
    {"phKey", ParamKind::outValue},
    {"phPublicKey", ParamKind::outValue},
    {"phPrivateKey", ParamKind::outValue},
    {"pSlot", ParamKind::outValue},
    {"pSlotList", ParamKind::outSlots},
    {"pMechanismList", ParamKind::outMechanisms},

    // PINs, labels, data, buffers, information records and the host's own
    // pointers: never read.
    {"pPin", ParamKind::given},
    {"pOldPin", ParamKind::given},
    {"pNewPin", ParamKind::given},
    {"pLabel", ParamKind::given},
    {"pData", ParamKind::given},
    {"pEncryptedData", ParamKind::given},
    {"pPart", ParamKind::given},
    {"pEncryptedPart", ParamKind::given},
    {"pLastPart", ParamKind::given},
    {"pLastEncryptedPart", ParamKind::given},
    {"pDigest", ParamKind::given},
    {"pSignature", ParamKind::given},
    {"pWrappedKey", ParamKind::given},
    {"pOperationState", ParamKind::given},
    {"pSeed", ParamKind::given},
    {"RandomData", ParamKind::given},
    {"pInfo", ParamKind::given},
    {"pInitArgs", ParamKind::given},
    {"pReserved", ParamKind::given},
    {"pApplication", ParamKind::given},
    {"Notify", ParamKind::given},
    {"ppFunctionList", ParamKind::given},
};

// Where a function gives a name another meaning.
struct OverrideRow {
    std::string_view function;
    std::string_view parameter;
    ParamKind kind;
};

constexpr OverrideRow Overrides[] = {
    {"C_GetAttributeValue", "pTemplate", ParamKind::templateRead},
    {"C_FindObjects", "phObject", ParamKind::outHandles},
};

constexpr ParamKind kind_of(std::string_view function, std::string_view parameter) {
    for (const OverrideRow& row : Overrides) {
        if (row.function == function && row.parameter == parameter) return row.kind;
    }
    for (const KindRow& row : ParameterKinds) {
        if (row.parameter == parameter) return row.kind;
    }
    return ParamKind::unknown;
}

// The parameters of each row of the function list, named by its argument
// list: PARAMETERS(function, a, b, ...) makes a row for each argument.
#define PARAMETER(function, argument) {#argument, kind_of(#function, #argument)},
#define PARAMETERS_1(f, a) PARAMETER(f, a)
#define PARAMETERS_2(f, a, ...) PARAMETER(f, a) PARAMETERS_1(f, __VA_ARGS__)
#define PARAMETERS_3(f, a, ...) PARAMETER(f, a) PARAMETERS_2(f, __VA_ARGS__)
#define PARAMETERS_4(f, a, ...) PARAMETER(f, a) PARAMETERS_3(f, __VA_ARGS__)
#define PARAMETERS_5(f, a, ...) PARAMETER(f, a) PARAMETERS_4(f, __VA_ARGS__)
#define PARAMETERS_6(f, a, ...) PARAMETER(f, a) PARAMETERS_5(f, __VA_ARGS__)
#define PARAMETERS_7(f, a, ...) PARAMETER(f, a) PARAMETERS_6(f, __VA_ARGS__)
#define PARAMETERS_8(f, a, ...) PARAMETER(f, a) PARAMETERS_7(f, __VA_ARGS__)
#define PARAMETERS_COUNTED(_1, _2, _3, _4, _5, _6, _7, _8, counted, ...) counted
#define PARAMETERS(f, ...)                                                                                   \
    PARAMETERS_COUNTED(__VA_ARGS__, PARAMETERS_8, PARAMETERS_7, PARAMETERS_6, PARAMETERS_5, PARAMETERS_4,    \
                       PARAMETERS_3, PARAMETERS_2, PARAMETERS_1, ~)(f, __VA_ARGS__)
#define PARAMETERS_OF(f, arguments) PARAMETERS(f, PARAMETERS_UNWRAP arguments)
#define PARAMETERS_UNWRAP(...) __VA_ARGS__

#define CK_FUNCTION(name, parameters, arguments) constexpr ParamDesc Parameters_##name[] = {PARAMETERS_OF(name, arguments)};
#include "cryptoki_functions.h"
#undef CK_FUNCTION

template <size_t N>
constexpr ParamList list_of(const ParamDesc (&params)[N]) {
    return {params, N};
}

constexpr ParamList ParameterLists[] = {
#define CK_FUNCTION(name, parameters, arguments) list_of(Parameters_##name),
#include "cryptoki_functions.h"
#undef CK_FUNCTION
};
static_assert(sizeof ParameterLists / sizeof ParameterLists[0] == CALL_COUNT);

constexpr bool every_parameter_has_a_kind() {
    for (const ParamList& list : ParameterLists) {
        if (list.count > LOGGED_PARAMETERS) return false;
        for (unsigned i = 0; i < list.count; ++i) {
            if (list.params[i].kind == ParamKind::unknown) return false;
        }
    }
    return true;
}
static_assert(every_parameter_has_a_kind(), "a parameter of the function list has no row in ParameterKinds");

// A template's count is the parameter after it; C_FindObjects' count of
// handles found is two on, the count of a list of slots or mechanisms the
// one after it, a length's buffer the one before it: the shapes that
// bridge_harness_call.cpp relies on.
constexpr bool counts_follow() {
    for (const ParamList& list : ParameterLists) {
        for (unsigned i = 0; i < list.count; ++i) {
            const ParamKind kind = list.params[i].kind;
            const bool nextIsCount = kind == ParamKind::templateIn || kind == ParamKind::templateRead ||
                                     kind == ParamKind::outSlots || kind == ParamKind::outMechanisms;
            if (nextIsCount && (i + 1 >= list.count || (list.params[i + 1].kind != ParamKind::number &&
                                                         list.params[i + 1].kind != ParamKind::length))) {
                return false;
            }
            // A length's buffer is the parameter before it.
            if (kind == ParamKind::length && (i == 0 || (list.params[i - 1].kind != ParamKind::given &&
                                                         list.params[i - 1].kind != ParamKind::outSlots &&
                                                         list.params[i - 1].kind != ParamKind::outMechanisms))) {
                return false;
            }
            if (kind == ParamKind::outHandles &&
                (i + 2 >= list.count || list.params[i + 2].kind != ParamKind::outValue)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(counts_follow());

}  // namespace

const ParamList& parameters_of(CallId id) { return ParameterLists[index_of(id)]; }
