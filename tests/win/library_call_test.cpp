// The native call path and LibraryCall: argument order and count, the
// widening of arguments on x86_64, argument truncation by parameter type,
// return-value masking, the "A" fallback for system libraries, and the
// library-call state around the call.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/dll_registry.h"
#include "app/engine_setup.h"
#include "core/executor.h"
#include "core/library_call.h"
#include "slot_builder.h"

// Functions the tests call, exported from the test program itself so that
// LibraryCall can find them by name in a registered module.
extern "C" {
__declspec(dllexport) int32_t __stdcall KvTestNone() { return 7; }
__declspec(dllexport) int32_t __stdcall KvTestOne(int32_t a) { return a * 3; }
__declspec(dllexport) int32_t __stdcall KvTestFour(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return a * 1000 + b * 100 + c * 10 + d;
}
__declspec(dllexport) int32_t __stdcall KvTestSixteen(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5,
                                                      int32_t a6, int32_t a7, int32_t a8, int32_t a9, int32_t a10,
                                                      int32_t a11, int32_t a12, int32_t a13, int32_t a14,
                                                      int32_t a15, int32_t a16)
{
    const int32_t v[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16};
    int32_t sum = 0;
    for (int i = 0; i < 16; ++i) sum += v[i] * (i + 1);  // weights catch a wrong order
    return sum;
}
// Records what it was given and the library-call state during the call.
int32_t g_recorded = 0;
bool g_sawLibraryCall = false;
int g_sawBusy = -1;
__declspec(dllexport) int32_t __stdcall KvTestRecord(int32_t v)
{
    g_recorded = v;
    g_sawLibraryCall = g_run.libraryCall;
    g_sawBusy = g_run.busyCount;
    return v;
}
__declspec(dllexport) int32_t __stdcall KvTestWide() { return 0x12345678; }
__declspec(dllexport) int32_t __stdcall KvTestHighBits() { return static_cast<int32_t>(0xFFFFABCDu); }
// Writes through a by-reference number and reports a string's length.
__declspec(dllexport) int32_t __stdcall KvTestWrite(int32_t* number, const char* text)
{
    *number = 555;
    return lstrlenA(text);
}
#if defined(__x86_64__)
// The high half of the whole 64-bit argument register, to check how
// arguments are widened.
__declspec(dllexport) int32_t KvTestHighHalf(int64_t v) { return static_cast<int32_t>(v >> 32); }
#endif
}

namespace {

TEST(LibraryCallNative, ArgumentCountsAndOrder)
{
    uint32_t args[16];
    for (int i = 0; i < 16; ++i) args[i] = static_cast<uint32_t>(i + 1);
    EXPECT_EQ(CallNativeFunction(reinterpret_cast<void*>(&KvTestNone), nullptr, 0), 7);
    EXPECT_EQ(CallNativeFunction(reinterpret_cast<void*>(&KvTestOne), args, 1), 3);
    EXPECT_EQ(CallNativeFunction(reinterpret_cast<void*>(&KvTestFour), args, 4), 1234);
    int32_t expected = 0;
    for (int i = 0; i < 16; ++i) expected += (i + 1) * (i + 1);
    EXPECT_EQ(CallNativeFunction(reinterpret_cast<void*>(&KvTestSixteen), args, 16), expected);
    // Beyond the argument area, and without a function: refused, nothing called.
    g_recorded = 0;
    EXPECT_EQ(CallNativeFunction(reinterpret_cast<void*>(&KvTestRecord), args, 17), -1);
    EXPECT_EQ(CallNativeFunction(nullptr, args, 1), -1);
    EXPECT_EQ(g_recorded, 0);
}

#if defined(__x86_64__)
TEST(LibraryCallNative, WideningOnX64)
{
    void* f = reinterpret_cast<void*>(&KvTestHighHalf);
    uint32_t minusOne = 0xFFFFFFFFu;
    uint32_t address = 0x80001000u;
    // Numbers by value keep their sign; addresses are zero-extended.
    EXPECT_EQ(CallNativeFunction(f, &minusOne, 1, 1u), -1);
    EXPECT_EQ(CallNativeFunction(f, &minusOne, 1, 0u), 0);
    EXPECT_EQ(CallNativeFunction(f, &address, 1, 0u), 0);
}
#endif

class LibraryCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[MAX_PATH];
        GetModuleFileNameA(nullptr, path, sizeof path);
        self_ = path;
        ASSERT_TRUE(DllRegister(self_.c_str()));
        std::string file = self_.substr(self_.find_last_of('\\') + 1);
        key_ = file.substr(0, file.find_last_of('.'));
        SetResult(5);
    }
    void TearDown() override
    {
        DllRelease(self_.c_str());
        DllRelease("KERNEL32");
    }
    int Call(SlotBuilder& slots)
    {
        EngineRegisterAll();
        return CallBuiltin(slots.At(op::LibraryCall), &script.context);
    }
    int32_t Result() { return GetNumberVar(kNumResult); }

    TestScript script;
    std::string self_, key_;
};

TEST_F(LibraryCall, ArgumentTruncationByType)
{
    struct Case {
        uint16_t type;
        int32_t in, passed;
    } cases[] = {
        {1, 300, 44}, {1, 200, -56}, {1, -1, -1},
        {2, -1, -1},  {2, 70000, 4464}, {2, 40000, -25536},
        {0, 300, 300}, {3, 70000, 70000}, {7, -5, -5},
    };
    for (const Case& k : cases) {
        FunctionPrototype& p = script.AddPrototype(key_.c_str(), "KvTestRecord", 0, {{5, k.type}});
        SlotBuilder s;
        s.Raw(p.number).Num(k.in);
        g_recorded = 12345;
        Call(s);
        EXPECT_EQ(g_recorded, k.passed) << "type " << k.type << " value " << k.in;
        EXPECT_EQ(Result(), k.passed);
    }
}

TEST_F(LibraryCall, ReturnTypeMasksTheAnswer)
{
    struct Case {
        const char* function;
        uint16_t returnType;
        int32_t result;
    } cases[] = {
        {"KvTestWide", 2, 0x5678},     {"KvTestWide", 1, 0x78},   {"KvTestWide", 0, 0x12345678},
        {"KvTestHighBits", 2, 0xABCD}, {"KvTestHighBits", 1, 0xCD}, {"KvTestHighBits", 3, -21555},
    };
    for (const Case& k : cases) {
        FunctionPrototype& p = script.AddPrototype(key_.c_str(), k.function, k.returnType, {});
        SlotBuilder s;
        s.Raw(p.number);
        Call(s);
        EXPECT_EQ(Result(), k.result) << k.function << " return type " << k.returnType;
    }
}

TEST_F(LibraryCall, ByReferenceAndUnpassedParameters)
{
    SetNumberVar(6, 1);
    ASSERT_TRUE(SetStringVar(1, "abcd"));
    // The number is passed as its storage; a type-8 parameter takes its slot
    // but is not passed; the string is passed as its buffer.
    FunctionPrototype& p = script.AddPrototype(key_.c_str(), "KvTestWrite", 0, {{3, 1}, {5, 8}, {2, 0}});
    SlotBuilder s;
    s.Raw(p.number).Index(6).Num(99).Index(1);
    Call(s);
    EXPECT_EQ(Result(), 4);
    EXPECT_EQ(GetNumberVar(6), 555);
}

TEST_F(LibraryCall, StateAroundTheCall)
{
    FunctionPrototype& p = script.AddPrototype(key_.c_str(), "KvTestRecord", 0, {{5, 0}});
    SlotBuilder s;
    s.Raw(p.number).Num(1);
    int busy = g_run.busyCount;
    Call(s);
    EXPECT_TRUE(g_sawLibraryCall);
    EXPECT_EQ(g_sawBusy, busy + 1);
    EXPECT_FALSE(g_run.libraryCall);
    EXPECT_EQ(g_run.busyCount, busy);
}

TEST_F(LibraryCall, SystemLibraryFindsTheAnsiName)
{
    ASSERT_TRUE(DllRegister("KERNEL32"));
    struct Case {
        const char* library;
        const char* function;
        int32_t result;
    } cases[] = {
        {"KERNEL32", "lstrlen", 11},        // found as lstrlenA
        {"kernel32", "lstrlenA", 11},       // the registry key is matched without case
        {"KERNEL32", "kvNoSuchFunction", -1},
        {key_.c_str(), "KvTestRecor", -1},  // no "A" retry outside system libraries
        {"USER32", "lstrlen", -1},          // not registered
    };
    for (const Case& k : cases) {
        FunctionPrototype& p = script.AddPrototype(k.library, k.function, 0, {{4, 0}});
        SlotBuilder s;
        s.Raw(p.number).Str("hello world");
        SetResult(5);
        Call(s);
        EXPECT_EQ(Result(), k.result) << k.library << "!" << k.function;
    }
}

// The loader stores "USER", "KERNEL" and "GDI" (upper case, with or without
// 32) under their 32-bit names and any other spelling as written; the call
// then compares the stored name, without regard to case, with the registry
// keys "USER32", "KERNEL32" and "GDI32", so "user" or "Kernel" names no
// registered library.
TEST_F(LibraryCall, PrototypeLibraryNameIsLookedUpAsWritten)
{
    ASSERT_TRUE(DllRegister("KERNEL32"));
    ASSERT_TRUE(DllRegister("USER32"));
    struct Case {
        const char* library;
        const char* function;
        uint16_t kind;
        int32_t result;
    } cases[] = {
        {"KERNEL32", "lstrlenA", 4, 11},
        {"kernel32", "lstrlenA", 4, 11},
        {"Kernel", "lstrlenA", 4, -1},
        {"kernel", "lstrlenA", 4, -1},
        {"USER32", "IsCharAlphaA", 5, 1},
        {"User32", "IsCharAlphaA", 5, 1},
        {"user", "IsCharAlphaA", 5, -1},
        {"User", "IsCharAlphaA", 5, -1},
        {"gdi", "GetStockObject", 5, -1},
    };
    for (const Case& k : cases) {
        FunctionPrototype& p = script.AddPrototype(k.library, k.function, 0, {{k.kind, 0}});
        SlotBuilder s;
        s.Raw(p.number);
        if (k.kind == 4) s.Str("hello world");
        else s.Num('A');
        SetResult(5);
        Call(s);
        EXPECT_EQ(Result(), k.result) << k.library << "!" << k.function;
    }
    DllRelease("USER32");
}

TEST_F(LibraryCall, RefusedCalls)
{
    g_recorded = 0;
    // More than sixteen passed parameters.
    std::vector<PrototypeParameter> seventeen(17, PrototypeParameter{5, 0});
    FunctionPrototype& many = script.AddPrototype(key_.c_str(), "KvTestRecord", 0, seventeen);
    SlotBuilder s;
    s.Raw(many.number);
    for (int i = 0; i < 17; ++i) s.Num(i);
    Call(s);
    EXPECT_EQ(Result(), -1);
    // Sixteen passed plus one that is not passed is fine.
    std::vector<PrototypeParameter> sixteen(16, PrototypeParameter{5, 0});
    sixteen.push_back(PrototypeParameter{5, 9});
    FunctionPrototype& ok = script.AddPrototype(key_.c_str(), "KvTestSixteen", 0, sixteen);
    SlotBuilder t;
    t.Raw(ok.number);
    for (int i = 0; i < 17; ++i) t.Num(1);
    Call(t);
    EXPECT_EQ(Result(), 136);
    // A prototype that does not exist.
    SlotBuilder none;
    none.Raw(999);
    Call(none);
    EXPECT_EQ(Result(), -1);
    EXPECT_EQ(g_recorded, 0);
}

}  // namespace
