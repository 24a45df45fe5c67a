// The fixture ladder of the module tests: loaded, initialised, session open,
// user logged in. Each test runs in a process of its own (CTest), so every
// fixture starts from a freshly loaded module. A suite is named for what it
// tests: `using TokenInfo = SessionTest;` and then TEST_F(TokenInfo, ...).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <type_traits>

#include "cryptoki.h"
#include "support/module_stages.h"
#include "support/p11_module.h"
#include "support/rv_names.h"

template <Stage stage>
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        p11 = load_module();
        ASSERT_NE(p11, nullptr);
        enter(stage);
    }

    // enter brings the freshly loaded module into the stage; the session it
    // opens, if any, has handle 0.
    void enter(Stage to) {
        ASSERT_EQ(reach(p11, to, &session), "");
        if (to != Stage::loaded && to != Stage::initialized) {
            ASSERT_EQ(session, 0UL);
        }
    }

    CK_FUNCTION_LIST_PTR p11 = nullptr;
    CK_SESSION_HANDLE session = 0xFFFF;
};

using LoadedTest = ModuleTest<Stage::loaded>;
using InitializedTest = ModuleTest<Stage::initialized>;
using SessionTest = ModuleTest<Stage::sessionOpen>;
using LoggedInTest = ModuleTest<Stage::loggedIn>;

// Tables with the login state as a column: the parameter, a case with a
// stage field or a tuple that holds one Stage, names the stage each test
// starts in.
template <typename Case>
Stage stage_of(const Case& c) {
    return c.stage;
}

template <typename... Columns>
Stage stage_of(const std::tuple<Columns...>& c) {
    return std::get<Stage>(c);
}

template <typename Param>
class StagedTest : public LoadedTest, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override {
        LoadedTest::SetUp();
        if (!HasFatalFailure()) enter(stage_of(this->GetParam()));
    }
};

// staged_name names a case of such a tuple: the names of its rows and the
// stage's, joined by "_".
struct StagedName {
    template <typename... Columns>
    std::string operator()(const ::testing::TestParamInfo<std::tuple<Columns...>>& info) const {
        std::string name;
        const auto add = [&name](const auto& part) {
            if (!name.empty()) name += "_";
            if constexpr (std::is_same_v<std::decay_t<decltype(part)>, Stage>) {
                name += stage_name(part);
            } else {
                name += part.name;
            }
        };
        std::apply([&add](const auto&... column) { (add(column), ...); }, info.param);
        return name;
    }
};

inline constexpr StagedName staged_name;
