// Force-included when clang compiles the project (fuzz build, clang-tidy).
// libstdc++ 12 offers <expected> only to compilers that report C++20 concepts
// at level 202002; clang 16 implements what <expected> needs but reports an
// older level.
#undef __cpp_concepts
#define __cpp_concepts 202002L
