#pragma once
#include "maya/MApiNamespace.h"

class OPENMAYA_EXPORT MTime {
 public:
  enum Unit {
    kInvalid = 0,
    kHours,
    kMinutes,
    kSeconds,
    kMilliseconds,
    kGames,      // 15 fps
    kFilm,       // 24 fps
    kPALFrame,   // 25 fps
    kNTSCFrame,  // 30 fps
    kShowScan,   // 48 fps
    kPALField,   // 50 fps
    kNTSCField,  // 60 fps
    kLast
  };

  MTime() : fValue(0.0), fUnit(uiUnit()) {}
  MTime(double value, Unit unit = uiUnit()) : fValue(value), fUnit(unit) {}

  double value() const { return fValue; }
  Unit unit() const { return fUnit; }
  double as(Unit unit) const;
  void setValue(double value) { fValue = value; }
  void setUnit(Unit unit);  // converts the value

  bool operator==(const MTime& other) const;
  bool operator!=(const MTime& other) const { return !(*this == other); }

  // The unit of the time slider; frames at 24 fps unless changed.
  static Unit uiUnit();
  static void setUIUnit(Unit unit);
  static double unitsPerSecond(Unit unit);

 private:
  double fValue;
  Unit fUnit;
};
