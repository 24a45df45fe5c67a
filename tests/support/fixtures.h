// The fixture ladder of the module tests: loaded, initialised, session open,
// user logged in. Each test runs in a process of its own (CTest), so every
// fixture starts from a freshly loaded module. A suite is named for what it
// tests: `using TokenInfo = SessionTest;` and then TEST_F(TokenInfo, ...).
#pragma once

#include <gtest/gtest.h>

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
        ASSERT_EQ(reach(p11, stage, &session), "");
        if constexpr (stage != Stage::loaded && stage != Stage::initialized) {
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
