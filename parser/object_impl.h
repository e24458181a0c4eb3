#pragma once
// The handles through which callers see a parsed scene: one ObjectImpl per
// object node and one PropertyImpl per property node of the parser's main
// program. Handles are thin: names, types and expressions stay in the nodes,
// and a property is evaluated afresh at every getValue. Both kinds come from
// process-wide pools (blocks of 1000, reused through free lists) and belong
// to the parser, which releases them on clear() and destruction.

#include "parser/ast.h"
#include "parser/error_info.h"
#include "parser/parser_interfaces.h"

namespace ZUtils {

class PropertyImpl : public Property {
 public:
  PropertyImpl() : next(nullptr), node(nullptr) {}
  // A pooled handle bound to the node, linked back from it.
  static PropertyImpl* allocate(PropertyAST* node);

  const char* getName() override;
  // Evaluates the expression at the time. On an evaluation error the value
  // is left alone, the error is kept ("Property \"name\": reason", with the
  // definition's file and line) and 0 is returned; nothing is thrown.
  int getValue(Value& value, double time, int flags) override;
  ErrorInfo getErrorInfo() override { return error; }
  int enumReferrers(EnumRefCallback& callback) override;
  int setValue(const Value& value) override;
  int getNumKeys() override;
  double getKeyTime(int index) override;
  ~PropertyImpl() override;
  // Returns the handle to its pool.
  virtual void release();

  PropertyImpl* next;  // next handle of the owning object's list
  ErrorInfo error;
  PropertyAST* node;
};

class ObjectImpl : public Object {
 public:
  ObjectImpl() : node(nullptr), properties(nullptr), propertyCount(0), numPropertiesBeforeMerge(0) {}
  // A pooled handle bound to the node (with a handle per property), linked
  // back from it.
  static ObjectImpl* allocate(ObjectAST* node);

  // Binds the handle to the node and makes a property handle for each of the
  // node's properties, listed in the order of their first definition.
  void init(ObjectAST* objectNode);
  // A handle for a property that a later parse added, put first.
  void addProperty(PropertyAST* propertyNode);

  const char* getName() override;
  const char* getType() override;
  int getNumProperties() override { return propertyCount; }
  int enumProperties(EnumPropCallback& callback) override;
  int getPropertyValue(const char* name, Value& value, double time) override;
  Property* findProperty(const char* name) override;
  ErrorInfo getErrorInfo() override { return error; }
  ~ObjectImpl() override;
  int isRejected() override { return node ? node->rejected : 0; }
  // Returns every property handle and then this one to their pools.
  virtual void release();

  ObjectAST* node;
  PropertyImpl* properties;  // owned list
  int propertyCount;
  ErrorInfo error;
  int numPropertiesBeforeMerge;

 private:
  void releaseProperties();
};

// Live handles of each pool (for tests and leak checks).
int liveObjectHandles();
int livePropertyHandles();

}  // namespace ZUtils
