#include "parser/program_ast.h"

#include <cstring>
#include <string>

namespace ZUtils {

namespace {

std::string keyOf(const CharString& type, const CharString& name) {
  std::string key;
  if (type.ptr()) key += type.ptr();
  key += '\t';
  if (name.ptr()) key += name.ptr();
  return key;
}

}  // namespace

int ProgramAST::objectKeyText(ObjectAST* const* node, char* buffer, int size) {
  const std::string key = keyOf((*node)->type, (*node)->name);
  const int n = static_cast<int>(key.size());
  if (size > 0) {
    const int k = n < size - 1 ? n : size - 1;
    std::memcpy(buffer, key.data(), static_cast<size_t>(k));
    buffer[k] = 0;
  }
  return n;
}

ProgramAST::ProgramAST() : objectsByKey(&ProgramAST::objectKeyText), firstObject(nullptr), objectCount(0) {
  objectsByKey.initBuckets();
  objectsByName.initBuckets();
}

void ProgramAST::addObject(ObjectAST* node, double previousTime, double currentTime, Table<ObjectAST*>* updated) {
  // The key is built on the heap: identifiers may be long.
  const std::string key = keyOf(node->type, node->name);
  auto it = objectsByKey.find(key.c_str());
  if (it != objectsByKey.end()) {
    ObjectAST* existing = *it.value();
    if (sameName(existing->type, node->type) && sameName(existing->name, node->name)) {
      existing->mergeProperties(node, previousTime, currentTime);
      node->release();
      if (updated) updated->append(existing);
      return;
    }
  }
  node->next = firstObject;
  firstObject = node;
  objectsByKey.insert(node);
  if (node->name.ptr()) objectsByName.insert(node->name.ptr(), node);  // the first keeps the name
  ++objectCount;
}

void ProgramAST::merge(ProgramAST* other, double previousTime, double currentTime, Table<ObjectAST*>* updated) {
  ObjectAST* node = other->firstObject;
  other->firstObject = nullptr;
  other->objectCount = 0;
  other->objectsByKey.clear();
  other->objectsByKey.initBuckets();
  other->objectsByName.clear();
  other->objectsByName.initBuckets();
  while (node) {
    ObjectAST* next = node->next;
    node->next = nullptr;
    addObject(node, previousTime, currentTime, updated);
    node = next;
  }
}

ObjectAST* ProgramAST::findObject(const char* name) {
  if (!name) return nullptr;
  auto it = objectsByName.find(name);
  return it != objectsByName.end() ? *it.value() : nullptr;
}

ObjectAST* ProgramAST::findObject(const char* type, const char* name) {
  const std::string key = keyOf(CharString(type), CharString(name));
  auto it = objectsByKey.find(key.c_str());
  return it != objectsByKey.end() ? *it.value() : nullptr;
}

void ProgramAST::renameObject(ObjectAST* node, const CharString& newName) {
  if (node->name.ptr()) {
    auto it = objectsByName.find(node->name.ptr());
    if (it != objectsByName.end() && *it.value() == node) objectsByName.remove(node->name.ptr());
  }
  // The key table derives keys from the node: take it out under the old key.
  const std::string oldKey = keyOf(node->type, node->name);
  auto k = objectsByKey.find(oldKey.c_str());
  const bool keyed = k != objectsByKey.end() && *k.value() == node;
  if (keyed) objectsByKey.remove(oldKey.c_str());
  node->name = newName;
  if (keyed) objectsByKey.insert(node);
  if (node->name.ptr()) objectsByName.insert(node->name.ptr(), node);
}

void ProgramAST::release() {
  for (ObjectAST* o = firstObject; o;) {
    ObjectAST* next = o->next;
    o->release();
    o = next;
  }
  firstObject = nullptr;
  objectCount = 0;
  delete this;
}

}  // namespace ZUtils
