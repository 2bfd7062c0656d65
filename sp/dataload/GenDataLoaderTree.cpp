// The loader's operations on units of the component tree.

#include "dataload/GenDataLoader.h"
#include "objtree/Component.h"

namespace sp::dataload {

namespace {

class ComponentUnit : public HardInfoUnit {
public:
    explicit ComponentUnit(sp::sysobj::Component* c) : c_(c) {}
    int getType() override { return c_->getType(); }
    int getNo() override { return c_->getNo(); }
    int getComponentId() override { return c_->getComponentId(); }
    unsigned getProperty(int key, void* buffer, unsigned size) override
    {
        return c_->getProperty(key, buffer, size);
    }
    unsigned setProperty(int key, const void* buffer, unsigned size) override
    {
        return c_->setProperty(key, buffer, size);
    }
    void writeLock() override { c_->writeLock(); }
    void writeUnlock() override { c_->writeUnlock(); }

private:
    sp::sysobj::Component* c_;
};

} // namespace

GenDataLoader::GenDataLoader()
{
    sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
    if (root) {
        ComponentUnit r(root);
        GenDataLoader tmp(&r);
        factoryMode = tmp.isFactoryMode() ? 1 : 0;
    }
}

void GenDataLoader::fillKind(UnitKind kind, sp::sysobj::Component* unit)
{
    if (!unit) {
        fill(kind, nullptr);
        return;
    }
    ComponentUnit u(unit);
    fill(kind, &u);
}

void GenDataLoader::setCMUHardInfo(sp::sysobj::Component* unit) { fillKind(UnitKind::CMU, unit); }
void GenDataLoader::setCPUHardInfo(sp::sysobj::Component* unit) { fillKind(UnitKind::CPU, unit); }
void GenDataLoader::setIOCHardInfo(sp::sysobj::Component* unit) { fillKind(UnitKind::IOC, unit); }
void GenDataLoader::setRNRHardInfo(sp::sysobj::Component* unit) { fillKind(UnitKind::RNR, unit); }
void GenDataLoader::setRNIHardInfo(sp::sysobj::Component* unit) { fillKind(UnitKind::RNI, unit); }
void GenDataLoader::setAOCHardInfo(sp::sysobj::Component* unit) { fillKind(UnitKind::AOC, unit); }
void GenDataLoader::setBIOUHardInfo(sp::sysobj::Component* unit) { fillKind(UnitKind::BIOU, unit); }
void GenDataLoader::setGIOUHardInfo(sp::sysobj::Component* unit) { fillKind(UnitKind::GIOU, unit); }
void GenDataLoader::setROUTERHardInfo(sp::sysobj::Component* unit)
{
    if (!unit) {
        fillRouter(nullptr);
        return;
    }
    ComponentUnit u(unit);
    fillRouter(&u);
}

} // namespace sp::dataload
