/*
 * A 4x4 double matrix stored row-major in the public matrix array, so m[r][c] and m(r, c) reach
 * the same element. With row vectors a product A * B applies A first, then B. For example,
 * translating then rotating is T * R.
 */
#pragma once
#include "maya/MApiNamespace.h"

// 4x4 double matrix, row vectors: a point p maps to p * M, the translation is row 3.
class OPENMAYA_EXPORT MMatrix {
 public:
  MMatrix();
  explicit MMatrix(const double m[4][4]);

  double* operator[](unsigned int row) { return matrix[row]; }
  const double* operator[](unsigned int row) const { return matrix[row]; }
  double operator()(unsigned int row, unsigned int col) const { return matrix[row][col]; }
  double& operator()(unsigned int row, unsigned int col) { return matrix[row][col]; }

  MMatrix operator*(const MMatrix& right) const;
  MMatrix& operator*=(const MMatrix& right);
  bool operator==(const MMatrix& other) const;
  bool operator!=(const MMatrix& other) const { return !(*this == other); }
  bool isEquivalent(const MMatrix& other, double tolerance = 1e-10) const;
  MMatrix& setToIdentity();

  static const MMatrix identity;

  double matrix[4][4];
};
