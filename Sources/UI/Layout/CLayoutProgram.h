#pragma once
// Layout programs: postfix programs of 16-bit words that run on a float
// stack inside a layout network and may read the network's cells. A word is
// an opcode or, right after opPushConstant or opPushCell, its operand.
//
// A value type: copying duplicates the words. Up to 12 words live inline;
// longer programs take a block of the small-object allocator. User-interface
// thread only, like the network that runs them.

#include "Core/CMemPool.h"

#include <cstdint>

namespace zem {

enum LayoutOpcode : uint16_t {
    opPushConstant = 0,     // operand: constant pool index
    opDivide = 1,           // a / b
    opDivideOrDefault = 2,  // c when |b| <= 0.0001, else a / b
    opHalve = 3,
    opFloor = 4,
    opMax = 5,              // a when b < a, else b
    opMaxOfN = 6,           // count on top, then that many values
    opSubtract = 7,
    opMultiply = 8,
    opAdd = 9,
    opRound = 10,           // half away from zero
    opPushCell = 11,        // operand: cell id
};

// Highest opcode; a word above it in opcode position is skipped.
constexpr uint16_t kLayoutOpcodeLast = opPushCell;

// Half away from zero, in single precision as the evaluator rounds.
float layoutRound(float x);
// The largest integer not above x, in single precision.
float layoutFloor(float x);

class CLayoutProgram {
public:
    static constexpr int kInlineWords = 12;

    CLayoutProgram() = default;
    CLayoutProgram(const CLayoutProgram& other);
    CLayoutProgram& operator=(const CLayoutProgram& other);
    ~CLayoutProgram();

    // Builders: each appends its words at the end.
    void pushConstant(uint16_t poolIndex);
    void pushCell(uint16_t cellId);
    void divide() { appendWord(opDivide); }
    void divideOrDefault() { appendWord(opDivideOrDefault); }
    void halve() { appendWord(opHalve); }
    void max() { appendWord(opMax); }
    // Pushes the count (a pooled constant) and takes the maximum of the
    // that many values pushed before it.
    void maxOfN(uint16_t countPoolIndex);
    void subtract() { appendWord(opSubtract); }
    void multiply() { appendWord(opMultiply); }
    void add() { appendWord(opAdd); }
    void round() { appendWord(opRound); }
    void append(const CLayoutProgram& other);
    // Count and capacity 0; a heap block is freed.
    void clear();

    // Appends one raw word, growing the capacity to capacity * 2 + 1 steps.
    void appendWord(uint16_t word);

    uint16_t getCount() const { return count; }
    uint16_t getCapacity() const { return capacity; }
    bool isEmpty() const { return count == 0; }
    bool isInline() const { return words == inlineWords; }
    const uint16_t* getWords() const { return words; }

private:
    void takeStorage(uint16_t newCapacity);

    uint16_t count = 0;
    uint16_t inlineWords[kInlineWords] = {};
    uint16_t* words = inlineWords;
    uint16_t capacity = 0;
};

}  // namespace zem
