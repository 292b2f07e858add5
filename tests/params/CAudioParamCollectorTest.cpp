// The collector: one parameter per full name, registries by prefix length
// and the offer rules, the single binding pass, the remap table with its
// guards, and "env".

#include "Audio/Params/CAudioParamCollector.h"

#include "ParamDoubles.h"
#include "StringUnits.h"

#include <atomic>
#include <thread>

using namespace zem;
using namespace zemtest;
using namespace paramtest;

TEST(CAudioParamCollector, OneParameterPerName)
{
    CollectorFixture f;
    // Asking for an unknown name creates the parameter; asking again, in either character width,
    // finds the same object. It has no valid info yet, because a name alone does not give it a
    // definition.
    CAudioParam* a = f.collector->getParam("plugin.modMain.adelay");
    EXPECT_EQ(f.collector->getParam("plugin.modMain.adelay"), a);
    EXPECT_EQ(f.collector->getParam(wideOf("plugin.modMain.adelay")), a);  // 16-bit, same code units
    EXPECT_NE(f.collector->getParam("plugin.modMain.sdelay"), a);
    EXPECT_EQ(str(a->getName()), "plugin.modMain.adelay");
    EXPECT_EQ(a->getCollector(), f.collector);
    EXPECT_FALSE(a->info.isValid);
    // The comparison with "sdelay" above created the second one.
    EXPECT_EQ(f.collector->getParamCount(), 2);
}

TEST(CAudioParamCollector, EnvMustNameAnEnvironment)
{
    struct Case {
        const char* env;
        const char* message;
    } cases[] = {
        {"", "Object name attribute 'env' cannot be empty."},
        {"^nothing", "Name attribute 'env' refers to a non-existent object"},
        {"^other", "Name attribute 'env' refers to object"},
    };
    // Setting the attribute succeeds even with a bad value; the reference is resolved, and
    // refused, in init. Each case gets a fresh holder with a child "other", so "^other" finds an
    // object that is not an environment while "^nothing" finds none.
    for (const Case& c : cases) {
        CObject* holder = addInitialised(productSharedRoot(), "core:object", "holder");
        addInitialised(holder, "core:object", "other");
        CObject* made = nullptr;
        ASSERT_EQ(takeChain(holder->addChild(made, "audio:param-collector", "param-collector", false)), "");
        EXPECT_EQ(takeChain(made->setAttribute("env", c.env, false)), "");
        const std::string message = takeMessage(made->init());
        // Compares just the start, since the last message goes on with details after the expected
        // text.
        EXPECT_EQ(message.substr(0, strlen(c.message)), c.message) << c.env;
        holder->release();
    }
}

TEST(CAudioParamCollector, RegistriesByPrefixLengthAndOffers)
{
    CollectorFixture f;
    // Created before a registry is attached, so it can reach one only through the later binding
    // pass.
    CAudioParam* early = f.collector->getParam("plugin.modMain.io-params.group-names");
    TestRegistry master("plugin.modMain", false, "plugin.param-registry");
    TestRegistry io("plugin.modMain.io-params", false, "plugin.param-registry-io");
    f.collector->attachRegistry(&master);
    f.collector->attachRegistry(&io);
    ASSERT_EQ(f.collector->getRegistryList().getCount(), 2);
    // The longer prefix sorts first although it was attached second. The lengths count the dot
    // after the prefix: "plugin.modMain" has 14 characters and gives 15, which is also why a name
    // equal to the prefix does not match.
    EXPECT_EQ(f.collector->getRegistryList()[0], &io);  // prefix 25 before 15
    EXPECT_EQ(f.collector->getRegistryList()[1], &master);
    EXPECT_EQ(f.collector->findRegistry("plugin.param-registry"), &master);
    EXPECT_EQ(f.collector->findRegistry("plugin.nothing"), nullptr);

    // Nothing is assigned before the binding pass.
    EXPECT_TRUE(io.taken.empty());
    f.collector->getParam("plugin.modMain");  // exactly the prefix: nobody takes it
    f.collector->bindRegistries();
    // Both registries are built with false, so neither keeps the parameter for itself: the longer
    // prefix is offered it first and the shorter one still gets it.
    EXPECT_EQ(io.taken, (std::vector<std::string>{"plugin.modMain.io-params.group-names"}));
    EXPECT_EQ(master.taken, (std::vector<std::string>{"plugin.modMain.io-params.group-names"}));
    EXPECT_EQ(master.boundCalls, 1);
    (void)early;

    // Afterwards a new parameter is offered at creation; a second pass does nothing.
    f.collector->getParam("plugin.modMain.modTidewell.adelay");
    // This name lies under "plugin.modMain" but not under its "io-params" branch, so master is the
    // one to take it.
    EXPECT_EQ(master.taken.back(), "plugin.modMain.modTidewell.adelay");
    f.collector->bindRegistries();
    EXPECT_EQ(master.boundCalls, 1);
    EXPECT_EQ(master.taken.size(), 2u);
    // The registries are declared after the fixture and so are destroyed before it. Detaching them
    // takes their addresses out of the collector's list while they are still alive.
    f.collector->detachRegistry(&io);
    f.collector->detachRegistry(&master);
}

TEST(CAudioParamCollector, AnEnumeratedRegistryKeepsItsParameters)
{
    // The second constructor argument marks a registry as enumerated. Such a registry ends the
    // offering once it takes a parameter: "a.b.x" stops at longEnum and does not reach the two
    // registries on "a". For "a.y", shortEnum comes before plain although plain was attached first
    // with the same prefix.
    CollectorFixture f;
    TestRegistry plain("a", false);
    TestRegistry shortEnum("a", true);
    TestRegistry longEnum("a.b", true);
    TestRegistry sameLength("a.c", true);
    for (TestRegistry* r : {&plain, &shortEnum, &longEnum, &sameLength})
        f.collector->attachRegistry(r);
    f.collector->bindRegistries();
    f.collector->getParam("a.b.x");  // the longer enumerated prefix wins
    f.collector->getParam("a.y");    // the short enumerated one
    EXPECT_EQ(longEnum.taken, (std::vector<std::string>{"a.b.x"}));
    EXPECT_EQ(shortEnum.taken, (std::vector<std::string>{"a.y"}));
    EXPECT_TRUE(plain.taken.empty());

    // Detaching the last registry of a length leaves an empty group.
    f.collector->detachRegistry(&longEnum);
    // Both prefixes of three characters are now gone, leaving the two registries on "a" in the
    // list. Looking up "a.b.z" has to pass over the emptied length and fall through to shortEnum.
    f.collector->detachRegistry(&sameLength);
    EXPECT_EQ(f.collector->getRegistryList().getCount(), 2);
    f.collector->detachRegistry(&sameLength);  // not attached: nothing
    EXPECT_EQ(f.collector->getRegistryList().getCount(), 2);
    f.collector->getParam("a.b.z");
    EXPECT_EQ(shortEnum.taken.back(), "a.b.z");
    f.collector->detachRegistry(&plain);
    f.collector->detachRegistry(&shortEnum);
}

TEST(CAudioParamCollector, RemapTable)
{
    CollectorFixture f;
    EXPECT_EQ(takeChain(f.collector->addRemap("a", "b")), "");
    EXPECT_EQ(takeChain(f.collector->addRemap("b", "c")), "");
    // The lookup follows the whole chain, a to b to c, and returns the parameter at its end.
    EXPECT_EQ(f.collector->getParamRemapped("a"), f.collector->getParam("c"));
    EXPECT_TRUE(f.collector->isRemapped("a"));
    EXPECT_FALSE(f.collector->isRemapped("c"));

    // Self-targets and cycles are refused and change nothing.
    struct Case {
        const char* orig;
        const char* target;
        const char* message;
    } refused[] = {
        {"x", "x", "Parameter 'x' cannot be remapped onto itself."},
        {"c", "a", "Remapping 'c' onto 'a' makes a cycle or a chain too long."},
        {"b", "a", "Remapping 'b' onto 'a' makes a cycle or a chain too long."},
        {"", "a", "Parameter '' cannot be remapped onto itself."},
    };
    // With a to b to c in the table, c to a would close a loop of three, and b to a would replace
    // b to c and close a loop of two. An empty original name is refused with the same text as a
    // self-target.
    for (const Case& c : refused)
        EXPECT_EQ(takeMessage(f.collector->addRemap(c.orig, c.target)), c.message);
    EXPECT_FALSE(f.collector->isRemapped("c"));
    EXPECT_EQ(f.collector->getParamRemapped("b"), f.collector->getParam("c"));

    // Use counts: the last writer's target, the entry gone with its last use.
    EXPECT_EQ(takeChain(f.collector->addRemap("b", "d")), "");
    // The first use came from b to c and the second from b to d; the refused b to a added none. A
    // new target changes where existing chains end, so "a" now leads to d.
    EXPECT_EQ(f.collector->getRemapUseCount("b"), 2);
    EXPECT_EQ(f.collector->getParamRemapped("a"), f.collector->getParam("d"));
    f.collector->releaseRemap("b");
    // One use is left, so the entry stays until the second release. After that the chain from "a"
    // stops at b itself. Releasing a name that is not in the table does nothing.
    EXPECT_TRUE(f.collector->isRemapped("b"));
    f.collector->releaseRemap("b");
    EXPECT_FALSE(f.collector->isRemapped("b"));
    EXPECT_EQ(f.collector->getParamRemapped("a"), f.collector->getParam("b"));
    f.collector->releaseRemap("nothing");
}

TEST(CAudioParamCollector, RemapChainsAreBounded)
{
    CollectorFixture f;
    // Builds n0 to n1 up to n63 to n64, exactly 64 links, which is still accepted. The literal
    // "n64" below has to follow kMaxRemapDepth if that changes.
    for (int i = 0; i < CAudioParamCollector::kMaxRemapDepth; ++i)
        ASSERT_EQ(takeChain(f.collector->addRemap(CString("n") + CString::fromInt(i),
                                                  CString("n") + CString::fromInt(i + 1))),
                  "")
            << i;
    EXPECT_EQ(f.collector->getParamRemapped("n0"), f.collector->getParam("n64"));
    // One more link in front makes the chain too long.
    EXPECT_EQ(takeMessage(f.collector->addRemap("m", "n0")), "Remapping 'm' onto 'n0' makes a cycle or a chain too long.");
}

// While x is remapped the reader gets y, and otherwise x; any other result would mean it had
// walked a half-updated table. The writer undoes its two entries in each round, so the table does
// not grow.
TEST(CAudioParamCollector, RemapUpdatesAndWalksOnTwoThreads)
{
    // The graph may write the table while the user-interface thread walks it.
    CollectorFixture f;
    // Both parameters exist before the writer starts, so the reader's results can be compared with
    // fixed pointers.
    CAudioParam* x = f.collector->getParam("x");
    CAudioParam* y = f.collector->getParam("y");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        int n = 0;
        while (!stop.load()) {
            EXPECT_EQ(takeChain(f.collector->addRemap("x", "y")), "");
            EXPECT_EQ(takeChain(f.collector->addRemap(CString("z") + CString::fromInt(n % 50), "x")), "");
            f.collector->releaseRemap("x");
            f.collector->releaseRemap(CString("z") + CString::fromInt(n % 50));
            ++n;
        }
    });
    int seenX = 0, seenY = 0;
    for (int i = 0; i < 20000; ++i) {
        CAudioParam* p = f.collector->getParamRemapped("x");
        ASSERT_TRUE(p == x || p == y);
        (p == x ? seenX : seenY)++;
    }
    // The flag has to be set before the join, because the writer loops until it sees it. The join
    // in turn has to come before the fixture goes out of scope, since the writer uses its
    // collector.
    stop = true;
    writer.join();
    // Checks the sum and not the shares: how often either one is seen depends on thread
    // scheduling.
    EXPECT_EQ(seenX + seenY, 20000);
}
