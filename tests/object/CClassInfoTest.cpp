/*
 * Checks how a class info stores attribute and method handlers, and how the creator registry ties
 * a tag to a factory and a class info. Attribute handlers are appended to an indexed table, while
 * methods are kept as one record per name. The first three tests fill class infos directly; the
 * later ones go through registerCreator or registerClassTable and read the result back with
 * findCreator. Registered tags outlast the test that added them and a second registration is
 * refused, so each test uses tags of its own.
 */
#include "ObjectTestSupport.h"

#include <string>

using namespace zem;
using namespace zemtest;

namespace {

CErrorList* handlerA(CObject*) { return nullptr; }
CErrorList* handlerB(CObject*) { return nullptr; }
CErrorList* withParams(CObject*, CEventParams*) { return nullptr; }
CErrorList* withoutParams(CObject*) { return nullptr; }

TEST(ClassInfo, AnAttributeRegisteredTwiceKeepsBothHandlers)
{
    CClassInfo info;
    info.addAttrHandler("width", handlerA);
    info.addAttrHandler("height", handlerB);
    info.addAttrHandler("width", handlerB);
    EXPECT_EQ(info.getAttrHandlerCount(), 3);
    // Indexes follow registration order: "width" takes 0, "height" 1, and the second "width" 2.
    // The name then leads to the newest entry, while slot 0 still holds handlerA.
    EXPECT_EQ(info.findAttrHandler("width"), 2);
    EXPECT_EQ(info.findAttrHandler("height"), 1);
    EXPECT_EQ(info.findAttrHandler("depth"), -1);
    EXPECT_EQ(info.handlerTable[0], &handlerA);

    // Every object of the class gets one pending byte per handler.
    CObject* object = new CObject();
    object->setClassInfo(&info);
    ASSERT_EQ(takeChain(object->attributeChanged("width", false)), "");
    // The change marks only the index the name resolves to, so the older "width" handler at 0
    // stays unmarked. Index 3 is one past the last handler and must read as not pending.
    EXPECT_FALSE(object->isUpdatePending(0));
    EXPECT_TRUE(object->isUpdatePending(2));
    EXPECT_FALSE(object->isUpdatePending(3));
    // The object goes first because it was given a pointer to the local class info.
    delete object;
}

TEST(ClassInfo, AMethodRegisteredAgainReplacesItsRecord)
{
    CClassInfo info;
    info.addMethodHandler("tick", withParams);
    const CMethodRecord* first = info.findMethod("tick");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->takesParams, 1);
    EXPECT_EQ(first->withParams, &withParams);
    EXPECT_EQ(first->noParams, nullptr);

    info.addMethodHandlerNoParams("tick", withoutParams);
    // Looked up afresh, so the test does not depend on whether the old record is reused in place.
    const CMethodRecord* second = info.findMethod("tick");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->takesParams, 0);
    EXPECT_EQ(second->noParams, &withoutParams);
    EXPECT_EQ(second->withParams, nullptr);
    // Still one entry: unlike attribute handlers, a repeated method name adds nothing.
    EXPECT_EQ(info.methodsByName.getCount(), 1);
}

TEST(ClassInfo, BaseRegistrationAloneAnswersOneMethod)
{
    CClassInfo info;
    CObject::initClassInfo(&info);
    EXPECT_EQ(info.getAttrHandlerCount(), 0);
    ASSERT_EQ(info.methodsByName.getCount(), 1);
    const CMethodRecord* record = info.findMethod("release-child-bridged");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->takesParams, 1);
    EXPECT_NE(record->withParams, nullptr);

    initDefaultClassInfo();
    CClassInfo* fallback = getDefaultClassInfo();
    EXPECT_EQ(fallback->methodsByName.getCount(), 1);
    EXPECT_NE(fallback->findMethod("release-child-bridged"), nullptr);
    EXPECT_EQ(fallback->getAttrHandlerCount(), 0);
}

TEST(ClassInfo, ADuplicateTagIsRefused)
{
    CClassInfo* info = newClassInfo();
    ASSERT_EQ(takeChain(CObject::registerCreator("test:dup-direct", objectFactory<CObject>, info)), "");
    CErrorList* err = CObject::registerCreator("test:dup-direct", objectFactory<CObject>, info);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->getLineCount(), 2);
    EXPECT_EQ(takeMessage(err), "Creator for 'test:dup-direct' has already been registered.");
}

// Runs the base registration, then adds one attribute. The base adds none, so "value" gets index
// 0, and a handler count of 1 instead of 0 tells which row's registration filled a class info.
void countingRegistration(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("value", handlerA);
}

TEST(ClassInfo, TheWalkEntersEveryRowUpToTheEmptyOne)
{
    // The table is passed without a row count, so the row with the empty tag has to end it. The
    // row behind it shows that the walk reads no further.
    const CClassTableRow rows[] = {
        {"test:walk-a", objectFactory<CObject>, CObject::initClassInfo},
        {"test:walk-b", objectFactory<CObject>, countingRegistration},
        {"", nullptr, nullptr},
        {"test:walk-after-end", objectFactory<CObject>, CObject::initClassInfo},
    };
    ASSERT_EQ(takeChain(registerClassTable(rows)), "");
    const CCreatorRecord* a = findCreator("test:walk-a");
    const CCreatorRecord* b = findCreator("test:walk-b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Rows may share a factory, but each gets its own class info; otherwise "value" would show up
    // in the first row's class too.
    EXPECT_EQ(a->factory, b->factory);
    EXPECT_NE(a->classInfo, b->classInfo);
    EXPECT_EQ(a->classInfo->getAttrHandlerCount(), 0);
    EXPECT_EQ(b->classInfo->findAttrHandler("value"), 0);
    EXPECT_EQ(findCreator("test:walk-after-end"), nullptr);
    EXPECT_EQ(findCreator("TEST:WALK-A"), nullptr);  // exact, by code unit
    EXPECT_EQ(findCreator("template"), nullptr);

    // The plain factory makes a new object bound to its row's class info.
    CObject* made = b->factory(b->classInfo);
    EXPECT_EQ(typeid(*made), typeid(CObject));
    EXPECT_EQ(made->getClassInfo(), b->classInfo);
    EXPECT_EQ(made->getState(), 0);
    EXPECT_EQ(made->getListenerId(), -1);
    EXPECT_EQ(made->getParent(), nullptr);
    EXPECT_FALSE(made->isReadOnly());
    ASSERT_EQ(takeChain(made->attributeChanged("value", false)), "");
    EXPECT_TRUE(made->isUpdatePending(0));  // one pending byte per handler
    delete made;
}

TEST(ClassInfo, TheWalkStopsAtADuplicateTag)
{
    const CClassTableRow rows[] = {
        {"test:walk-dup", objectFactory<CObject>, CObject::initClassInfo},
        {"test:walk-dup", objectFactory<CObject>, countingRegistration},
        {"test:walk-dup-next", objectFactory<CObject>, CObject::initClassInfo},
        {"", nullptr, nullptr},
    };
    // The walk is not undone on failure: the first row stays registered, the second is refused,
    // and the third is never reached.
    CErrorList* err = registerClassTable(rows);
    EXPECT_EQ(takeMessage(err), "Creator for 'test:walk-dup' has already been registered.");
    const CCreatorRecord* first = findCreator("test:walk-dup");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->classInfo->getAttrHandlerCount(), 0);  // the first row's
    EXPECT_EQ(findCreator("test:walk-dup-next"), nullptr);
}

}  // namespace
