/*
 * Stores and grows the word list of a postfix layout program, with two rounding helpers beside it.
 * Every builder ends in appendWord, which calls takeStorage when the capacity is used up. clear
 * restores the empty inline state, and assignment starts from there.
 */
#include "UI/Layout/CLayoutProgram.h"

#include <cmath>
#include <cstring>

namespace zem {

float layoutFloor(float x)
{
    // Nearest integer, one less when that went above the argument.
    double n = std::nearbyint(double(x));
    if (n > double(x))
        n -= 1.0;
    return float(n);
}

float layoutRound(float x)
{
    // The sum is made in double: 0.49999997 gives 0, where a float sum would reach 1. Negatives
    // mirror it, so -2.5 gives -3.
    if (x >= 0.0f)
        return float(std::floor(double(x) + 0.5));
    return float(-std::floor(0.5 - double(x)));
}

CLayoutProgram::CLayoutProgram(const CLayoutProgram& other)
{
    *this = other;
}

CLayoutProgram& CLayoutProgram::operator=(const CLayoutProgram& other)
{
    if (this == &other)
        return *this;
    // Has to come after the self-check, as it drops the words that would be copied.
    clear();
    if (other.capacity > kInlineWords)
        words = static_cast<uint16_t*>(memAlloc(uint32_t(other.capacity) * 2u));
    if (other.count)
        memcpy(words, other.words, size_t(other.count) * 2u);
    count = other.count;
    capacity = other.capacity;
    return *this;
}

CLayoutProgram::~CLayoutProgram()
{
    clear();
}

void CLayoutProgram::clear()
{
    if (!isInline())
        memFree(words);
    words = inlineWords;
    count = 0;
    capacity = 0;
}

void CLayoutProgram::takeStorage(uint16_t newCapacity)
{
    if (newCapacity > kInlineWords) {
        uint16_t* block = static_cast<uint16_t*>(memAlloc(uint32_t(newCapacity) * 2u));
        if (count)
            memcpy(block, words, size_t(count) * 2u);
        if (!isInline())
            memFree(words);
        words = block;
    }
    capacity = newCapacity;
}

void CLayoutProgram::appendWord(uint16_t word)
{
    if (count + 1 > capacity) {
        // From empty the steps are 1, 3, 7, 15, so the eighth word is the first to need a block.
        int grown = capacity;
        while (grown < count + 1)
            grown = grown * 2 + 1;
        if (grown > 0xFFFF)
            grown = 0xFFFF;
        if (count + 1 > grown)
            return;  // a program of 65535 words is as long as one gets
        takeStorage(uint16_t(grown));
    }
    words[count++] = word;
}

void CLayoutProgram::pushConstant(uint16_t poolIndex)
{
    appendWord(opPushConstant);
    appendWord(poolIndex);
}

void CLayoutProgram::pushCell(uint16_t cellId)
{
    appendWord(opPushCell);
    appendWord(cellId);
}

void CLayoutProgram::maxOfN(uint16_t countPoolIndex)
{
    pushConstant(countPoolIndex);
    appendWord(opMaxOfN);
}

void CLayoutProgram::append(const CLayoutProgram& other)
{
    // Each appended word would raise other.count and keep the loop running, so a fixed copy is
    // read instead.
    if (&other == this) {
        CLayoutProgram copy(other);
        append(copy);
        return;
    }
    for (int i = 0; i < other.count; ++i)
        appendWord(other.words[i]);
}

}  // namespace zem
