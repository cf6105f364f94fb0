#include "tuned/TunedMotion.h"

#include "tuned/WorkerPool.h"

#include <Ogre.h>

#include <unordered_set>

namespace
{
    using namespace Ogre;

    // Node::roll builds this very quaternion for each cube; rotating by it gives the same bits.
    Quaternion frameRoll(Real seconds)
    {
        return Quaternion(Radian(seconds), Vector3::UNIT_Z);
    }

    [[noreturn]] void refuse(const String& problem)
    {
        OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS,
                    "the tuned motion needs every cube on a node of one shared parent and no "
                    "listener, but " + problem,
                    "makeFieldMotion");
    }

    // What the parent-marked motions rely on, checked once: one parent whose mark covers every
    // node's change notice, and no listener that a notice would call from another thread.
    SceneNode* sharedParentOf(const std::vector<SceneNode*>& nodes)
    {
        if (nodes.empty())
            refuse("the field has no cubes");
        SceneNode* parent = nodes.front() ? nodes.front()->getParentSceneNode() : nullptr;
        for (size_t k = 0; k < nodes.size(); ++k)
        {
            const String cube = "cube " + std::to_string(k);
            if (!nodes[k])
                refuse(cube + " has no node");
            if (!parent || nodes[k]->getParentSceneNode() != parent)
                refuse(cube + "'s node has another parent than cube 0's");
            if (nodes[k]->getListener())
                refuse(cube + "'s node has a listener");
        }
        return parent;
    }

    // Every cube node is a child of the same parent. A node's change notice asks that parent to
    // add it to the parent's set of children to update, unless the parent already updates all of
    // them: marking the parent first turns 62,500 set insertions into 62,500 early returns.
    class SharedQuaternionMotion : public FieldMotion
    {
    public:
        explicit SharedQuaternionMotion(std::vector<SceneNode*> nodes)
            : parent(sharedParentOf(nodes)), nodes(std::move(nodes))
        {
        }

        void advance(Real seconds) override
        {
            parent->needUpdate();
            const Quaternion roll = frameRoll(seconds);
            for (SceneNode* node : nodes)
                node->rotate(roll, Node::TS_LOCAL);
        }

    private:
        SceneNode* parent;
        std::vector<SceneNode*> nodes;
    };

    // Safe to share out only because the parent is marked before the threads start: rotate then
    // writes the node's own orientation and flags, and its notice only reads the parent's flag
    // and returns (Node::needUpdate, Node::requestUpdate). No listener is set on these nodes, and
    // nothing else runs while the threads do: the engine's scene update comes after the join.
    class ThreadedQuaternionMotion : public FieldMotion
    {
    public:
        ThreadedQuaternionMotion(std::vector<SceneNode*> nodes, int cpus)
            : parent(sharedParentOf(nodes)), nodes(std::move(nodes)), pool(size_t(std::max(cpus, 1)))
        {
        }

        void advance(Real seconds) override
        {
            parent->needUpdate();
            const Quaternion roll = frameRoll(seconds);
            const size_t shares = pool.shares();
            const size_t count = nodes.size();
            pool.run([&](size_t share) {
                const size_t end = count * (share + 1) / shares;
                for (size_t k = count * share / shares; k < end; ++k)
                    nodes[k]->rotate(roll, Node::TS_LOCAL);
            });
        }

    private:
        SceneNode* parent;
        std::vector<SceneNode*> nodes;
        WorkerPool pool;
    };

    // An instanced entity without a node keeps position, orientation and scale of its own and
    // works out its world transform when they change; the scene graph then holds no cube at all.
    class NodelessMotion : public FieldMotion
    {
    public:
        NodelessMotion(SceneManager* sceneManager, const std::vector<InstancedEntity*>& cubes)
            : cubes(cubes)
        {
            SceneNode* root = sceneManager->getRootSceneNode();
            std::unordered_set<Node*> cubeNodes;
            cubeNodes.reserve(cubes.size());
            for (InstancedEntity* cube : cubes)
            {
                SceneNode* node = cube->getParentSceneNode();
                node->detachObject(cube);
                cube->setPosition(node->getPosition(), false);
                cube->setScale(node->getScale(), false);
                cube->setOrientation(node->getOrientation());
                cubeNodes.insert(node);
            }
            // Taking 62,500 children off one by one searches the child list each time; take all
            // and give the others back.
            std::vector<Node*> others;
            for (Node* child : root->getChildren())
                if (!cubeNodes.count(child))
                    others.push_back(child);
            root->removeAllChildren();
            for (Node* child : others)
                root->addChild(child);
            for (Node* node : cubeNodes)
                sceneManager->destroySceneNode(static_cast<SceneNode*>(node));
        }

        void advance(Real seconds) override
        {
            const Quaternion roll = frameRoll(seconds);
            for (InstancedEntity* cube : cubes)
            {
                // As Node::rotate does: turn in local space, then renormalise against drift.
                Quaternion orientation = cube->getOrientation() * roll;
                orientation.normalise();
                cube->setOrientation(orientation);
            }
        }

    private:
        const std::vector<InstancedEntity*>& cubes;
    };
}

std::vector<SceneNode*> nodesOf(const std::vector<InstancedEntity*>& cubes)
{
    std::vector<SceneNode*> nodes;
    nodes.reserve(cubes.size());
    for (InstancedEntity* cube : cubes)
        nodes.push_back(cube->getParentSceneNode());
    return nodes;
}

std::unique_ptr<FieldMotion> makeFieldMotion(char tuning, SceneManager* sceneManager,
                                             const std::vector<InstancedEntity*>& cubes, int cpus)
{
    switch (tuning)
    {
    case 'a':
        return std::make_unique<SharedQuaternionMotion>(nodesOf(cubes));
    case 'b':
        return std::make_unique<ThreadedQuaternionMotion>(nodesOf(cubes), cpus);
    case 'c':
        return std::make_unique<NodelessMotion>(sceneManager, cubes);
    }
    OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS, String("no tuned motion '") + tuning + "'",
                "makeFieldMotion");
}

std::string describeTuning(char tuning, int cpus)
{
    switch (tuning)
    {
    case 'a':
        return "one quaternion per frame, parent marked once";
    case 'b':
        return "(a) split over " + std::to_string(cpus) + " threads";
    case 'c':
        return "no scene node per cube, entities carry their own transform";
    }
    return "";
}
