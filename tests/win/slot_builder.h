// Test helpers for calling built-in handlers directly: a builder that packs
// a statement's slots with operand records in the engine heap (below 4 GiB,
// as the loader makes them), and a small running script context.
#pragma once
#include <windows.h>

#include <cstring>
#include <vector>

#include "core/engine_list.h"
#include "core/executor.h"
#include "core/heap.h"
#include "core/script_context.h"
#include "core/script_heap.h"
#include "core/variables.h"

class SlotBuilder {
public:
    ~SlotBuilder()
    {
        for (void* p : blocks_) EngHeapFree(ScriptHeap(), p);
    }
    // A number operand holding a constant.
    SlotBuilder& Num(int32_t value)
    {
        NumberOperand* o = Alloc<NumberOperand>(sizeof(NumberOperand));
        o->kind = 1;
        o->value = value;
        return Address(o, 0x40);
    }
    // A number operand naming a number variable.
    SlotBuilder& NumVar(int index)
    {
        NumberOperand* o = Alloc<NumberOperand>(sizeof(NumberOperand));
        o->kind = 2;
        o->index = static_cast<int16_t>(index);
        return Address(o, 0x40);
    }
    // A string operand holding a literal.
    SlotBuilder& Str(const char* text)
    {
        StringOperand* o = Alloc<StringOperand>(sizeof(StringOperand));
        size_t n = std::strlen(text);
        o->kind = 1;
        o->text = Alloc<char>(n + 1);
        std::memcpy(o->text, text, n + 1);
        o->length = static_cast<uint16_t>(n);
        return Address(o, 0x60);
    }
    // A string operand naming a string variable.
    SlotBuilder& StrVar(int index)
    {
        StringOperand* o = Alloc<StringOperand>(sizeof(StringOperand));
        o->kind = 2;
        o->index = static_cast<int16_t>(index);
        return Address(o, 0x60);
    }
    // A bare variable index (by-reference operands).
    SlotBuilder& Index(int32_t index) { return Put(&index, 4, 0x30); }
    // A raw 16-bit value.
    SlotBuilder& Raw(uint16_t value) { return Put(&value, 2, 0x70); }
    SlotBuilder& Address(const void* p, uint8_t form = 0x40)
    {
        uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
        return Put(&a, 4, form);
    }
    template <typename T>
    T* Alloc(size_t bytes)
    {
        void* p = EngHeapAlloc(ScriptHeap(), bytes);
        std::memset(p, 0, bytes);
        blocks_.push_back(p);
        return static_cast<T*>(p);
    }
    const uint8_t* data() const { return bytes_.data(); }
    // The statement of operation `op` over these slots, as the loader makes it.
    Statement At(uint16_t op)
    {
        Statement s{};
        s.op = op;
        s.operandCount = static_cast<uint8_t>(forms_.size());
        s.forms = forms_.data();
        s.slots = bytes_.data();
        s.slotBytes = static_cast<uint16_t>(bytes_.size());
        return s;
    }

private:
    SlotBuilder& Put(const void* p, size_t n, uint8_t form)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
        forms_.push_back(form);
        return *this;
    }
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> forms_;
    std::vector<void*> blocks_;
};

// A script context that looks like one in the middle of a statement: state
// running, segments with statements, an empty call stack, variable tables.
// The statement-running flag keeps the jumps from arming the timer.
class TestScript {
public:
    explicit TestScript(int segmentCount = 4, int numberCount = 16)
    {
        const int16_t caps[] = {80, 80, 80, -1};
        VariablesCreateStrings(4, caps);
        VariablesCreateNumbers(numberCount);
        std::memset(&context, 0, sizeof context);
        context.scriptWindow = CreateWindowExA(0, "STATIC", "script", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                               GetModuleHandleA(nullptr), nullptr);
        context.instance = GetModuleHandleA(nullptr);
        context.statementRunning = true;
        context.baseInterval = context.nextInterval = 25;
        context.runState = kRunRunning;
        context.callStack = ListCreate(sizeof(CallFrame), ScriptHeap());
        segments_.resize(segmentCount);
        for (CodeSegment& s : segments_) s = CodeSegment{0, 5, nullptr};
        context.segments = segments_.data();
        context.segmentCount = static_cast<uint16_t>(segmentCount);
        g_script = &context;
    }
    ~TestScript()
    {
        while (CallDepth(&context) > 0) PopCallFrame(&context);
        ListDestroy(context.callStack);
        DestroyWindow(context.scriptWindow);
        g_script = nullptr;
        VariablesFree();
    }
    // Adds prototype number N (the next one) and returns it for filling in.
    FunctionPrototype& AddPrototype(const char* library, const char* function, uint16_t returnType,
                                    std::vector<PrototypeParameter> parameters)
    {
        params_.push_back(parameters);
        FunctionPrototype p = {};
        p.number = static_cast<uint16_t>(prototypes_.size());
        p.kind = library && *library ? 1 : 0;
        p.returnType = returnType;
        lstrcpynA(p.library, library ? library : "", sizeof p.library);
        lstrcpynA(p.function, function ? function : "", sizeof p.function);
        p.parameterCount = static_cast<uint16_t>(parameters.size());
        prototypes_.push_back(p);
        // Re-point every prototype (the vectors may have moved).
        for (size_t i = 0; i < prototypes_.size(); ++i) prototypes_[i].parameters = params_[i].data();
        context.prototypes = prototypes_.data();
        context.prototypeCount = static_cast<int>(prototypes_.size());
        return prototypes_.back();
    }

    ScriptContext context;

private:
    std::vector<CodeSegment> segments_;
    std::vector<FunctionPrototype> prototypes_;
    std::vector<std::vector<PrototypeParameter>> params_;
};
