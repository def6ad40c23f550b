/*
 * Keeps a transform as separate translation, scale and rotation while those still compose simply,
 * and moves to a general 3x3 matrix once an operation no longer fits. UpdateMatrix rebuilds the
 * matrix from the simple parts only while dirty is set. GetMatrix calls it first. In matrix mode
 * each operation composes straight onto the matrix, and only Reset returns to simple mode.
 */
#include "framework/graphics/image/Transform.h"

#include <cmath>

namespace Vant {

void Matrix3::LoadIdentity() { *this = Matrix3(); }

// Row i of this times column j of o, summed into a separate r.
Matrix3 Matrix3::operator*(const Matrix3& o) const {
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
    return r;
}

// The point gets an implied third coordinate of 1, so the third column translates and the bottom
// row is never read.
Vector2 Matrix3::operator*(const Vector2& p) const {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2], m[1][0] * p.x + m[1][1] * p.y + m[1][2]};
}

Vector3 Matrix3::operator*(const Vector3& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

void Transform::Reset() {
    dirty = true;
    matrixMode = false;
    hasRotation = hasScale = false;
    preTransX = preTransY = postTransX = postTransY = 0;
    scaleX = scaleY = 1;
    rotation = 0;
}

// Folds the simple parts into the matrix first, so the operation that forced the switch composes
// onto what was already set.
void Transform::SwitchToMatrixMode() {
    matrixMode = true;
    UpdateMatrix();
}

void Transform::Translate(float dx, float dy) {
    if (matrixMode) return TranslateMatrix(dx, dy);
    dirty = true;
    // Before any rotation or scale, offsets add into the pre-translation; after one, they go into
    // the post-translation, which UpdateMatrix applies last.
    if (!hasRotation && !hasScale) {
        preTransX += dx;
        preTransY += dy;
    } else {
        postTransX += dx;
        postTransY += dy;
    }
}

void Transform::Rotate(float angle) {
    if (matrixMode) return RotateMatrix(angle);
    // Rotation stays simple only while no scale is set, so the simple parts never hold both.
    if (!hasScale) {
        rotation += angle;
        dirty = true;
        hasRotation = true;
        return;
    }
    SwitchToMatrixMode();
    RotateMatrix(angle);
}

void Transform::Scale(float sx, float sy) {
    if (matrixMode) return ScaleMatrix(sx, sy);
    // Scale stays simple only with no rotation, no pre-translation and non-negative factors.
    // Translate(5, 0) followed by Scale(2, 2) therefore switches to matrix mode.
    if (!hasRotation && preTransX == 0 && preTransY == 0 && sx >= 0 && sy >= 0) {
        scaleX *= sx;
        scaleY *= sy;
        dirty = true;
        hasScale = true;
        return;
    }
    SwitchToMatrixMode();
    ScaleMatrix(sx, sy);
}

void Transform::TranslateMatrix(float dx, float dy) {
    Matrix3 t;
    t.m[0][2] = dx;
    t.m[1][2] = dy;
    matrix = t * matrix;
}

void Transform::RotateMatrix(float angle) {
    const long double a = angle;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    Matrix3 r;
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    matrix = r * matrix;
}

void Transform::ScaleMatrix(float sx, float sy) {
    Matrix3 s;
    s.m[0][0] = sx;
    s.m[1][1] = sy;
    matrix = s * matrix;
}

// Pre-translation first, then scale or rotation composed after it, then post-translation. Example:
// pre-translation (10, 0) with rotation pi/2 gives c = 0 and s = 1. The offsets become m02 = 0 and
// m12 = -10, so the origin lands at (0, -10).
void Transform::UpdateMatrix() {
    if (!dirty) return;
    matrix.LoadIdentity();
    matrix.m[0][2] = preTransX;
    matrix.m[1][2] = preTransY;
    dirty = false;
    if (hasScale) {
        matrix.m[0][0] = scaleX;
        matrix.m[1][1] = scaleY;
    } else if (hasRotation) {
        RotateMatrix(rotation);
    }
    if (postTransX != 0 || postTransY != 0) TranslateMatrix(postTransX, postTransY);
}

const Matrix3& Transform::GetMatrix() {
    UpdateMatrix();
    return matrix;
}

}  // namespace Vant
