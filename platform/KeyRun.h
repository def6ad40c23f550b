#pragma once

namespace plat {

// One row's stretch of a surface's pixels outside its colour key, [begin, end).
struct KeyRun {
    int begin, end;
};

}  // namespace plat
