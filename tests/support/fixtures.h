// The fixture ladder of the module tests: loaded, initialised, session open,
// user logged in. Each test runs in a process of its own (CTest), so every
// fixture starts from a freshly loaded module.
#pragma once

#include <gtest/gtest.h>

#include "cryptoki.h"
#include "support/p11_module.h"
#include "support/rv_names.h"

class LoadedTest : public ::testing::Test {
protected:
    void SetUp() override {
        p11 = load_module();
        ASSERT_NE(p11, nullptr);
    }

    CK_FUNCTION_LIST_PTR p11 = nullptr;
};

class InitializedTest : public LoadedTest {
protected:
    void SetUp() override {
        LoadedTest::SetUp();
        ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    }
};

class SessionTest : public InitializedTest {
protected:
    void SetUp() override {
        InitializedTest::SetUp();
        ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
        ASSERT_EQ(session, 0UL);
    }

    CK_SESSION_HANDLE session = 0xFFFF;
};

class LoggedInTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        std::string pin = user_pin();
        ASSERT_RV(CKR_OK, p11->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()),
                                       static_cast<CK_ULONG>(pin.size())));
    }
};
