// The transform's simple mode, its switch to a matrix, and the compositions.
#include "framework/graphics/image/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using Vant::Matrix3;
using Vant::Transform;

// Only the top two rows are set; the bottom row stays as the default constructor leaves it, which
// the square below shows to be 0, 0, 1.
Matrix3 Make(float a, float b, float c, float d, float e, float f) {
    Matrix3 m;
    m.m[0][0] = a; m.m[0][1] = b; m.m[0][2] = c;
    m.m[1][0] = d; m.m[1][1] = e; m.m[1][2] = f;
    return m;
}

// Compares all nine entries within 1e-5, so rotations built from cos and sin still match, and tags
// each failure with the case name and entry.
void ExpectNear(const Matrix3& got, const Matrix3& want, const std::string& name) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], 1e-5) << name << " m" << i << j;
}

TEST(Transform, Compositions) {
    const float a = 0.7f, c = std::cos(a), s = std::sin(a);
    // A rotation by a, which the rotation cases and their products are checked against.
    const Matrix3 R = Make(c, s, 0, -s, c, 0);
    struct Case {
        std::string name;
        std::function<void(Transform&)> ops;
        bool matrixMode;
        Matrix3 want;
    };
    // Each case pairs its calls with the mode flag it must leave and the matrix it must give; for
    // example, 2x2 scaling after translating by (3, 4) scales the offset to (6, 8).
    const Case cases[] = {
        {"translate only", [](Transform& t) { t.Translate(3, 4); t.Translate(1, 1); }, false, Make(1, 0, 4, 0, 1, 5)},
        {"translate then scale", [](Transform& t) { t.Translate(3, 4); t.Scale(2, 2); }, true, Make(2, 0, 6, 0, 2, 8)},
        {"scale then translate", [](Transform& t) { t.Scale(2, 2); t.Translate(5, 0); }, false, Make(2, 0, 5, 0, 2, 0)},
        {"negative scale", [](Transform& t) { t.Scale(-1, 1); }, true, Make(-1, 0, 0, 0, 1, 0)},
        {"two rotations add", [a](Transform& t) { t.Rotate(a / 2); t.Rotate(a / 2); }, false, R},
        {"scale then rotate is R*S", [a](Transform& t) { t.Scale(2, 3); t.Rotate(a); }, true,
         R * Make(2, 0, 0, 0, 3, 0)},
        {"rotate then scale is S*R", [a](Transform& t) { t.Rotate(a); t.Scale(2, 3); }, true,
         Make(2, 0, 0, 0, 3, 0) * R},
        {"rotate then translate", [a](Transform& t) { t.Rotate(a); t.Translate(1, 2); }, false,
         Make(1, 0, 1, 0, 1, 2) * R},
        {"matrix mode then translate", [](Transform& t) { t.Scale(-1, 1); t.Translate(1, 0); }, true,
         Make(-1, 0, 1, 0, 1, 0)},
    };
    for (const auto& k : cases) {
        Transform t;
        k.ops(t);
        // The flag is checked apart from the matrix, so a right matrix reached in the wrong mode
        // still fails.
        EXPECT_EQ(t.matrixMode, k.matrixMode) << k.name;
        ExpectNear(t.GetMatrix(), k.want, k.name);
    }
}

TEST(Transform, ResetKeepsTheOldMatrixUntilItIsAskedFor) {
    Transform t;
    t.Scale(2, 2);
    t.Rotate(1.0f);
    const Matrix3 before = t.GetMatrix();
    t.Reset();
    EXPECT_FALSE(t.matrixMode);
    // After Reset the stored matrix still holds the scale and rotation; only GetMatrix rebuilds it
    // as the identity.
    ExpectNear(t.matrix, before, "after reset");
    ExpectNear(t.GetMatrix(), Matrix3(), "rebuilt");
}

TEST(Matrix3, ProductsAndPoints) {
    Matrix3 m = Make(1, 2, 3, 4, 5, 6);
    m = m * m;  // into itself
    // Using that bottom row, entry 00 is 1·1+2·4=9 and entry 02 is 1·3+2·6+3·1=18.
    ExpectNear(m, Make(9, 12, 18, 24, 33, 48), "square");
    // A Vector2 is taken as a point with 1 appended, so x=1+2+3=6; a Vector3 with z=0 drops the
    // offset column, so x=3.
    const Vant::Vector2 p = Make(1, 2, 3, 4, 5, 6) * Vant::Vector2{1, 1};
    EXPECT_FLOAT_EQ(p.x, 6);
    EXPECT_FLOAT_EQ(p.y, 15);
    const Vant::Vector3 v = Make(1, 2, 3, 4, 5, 6) * Vant::Vector3{1, 1, 0};
    EXPECT_FLOAT_EQ(v.x, 3);
    EXPECT_FLOAT_EQ(v.z, 0);
}

}  // namespace
