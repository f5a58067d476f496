# Reliability: allocation failure at every point, extreme and hostile input.

# Hooks the library's one allocation function, which only its objects reach:
# white-box, on every platform.
kivxml_test(reliability_alloc_failure_test WHITEBOX
  ${CMAKE_CURRENT_LIST_DIR}/alloc_failure_test.cpp)

kivxml_test(reliability_input_test
  ${CMAKE_CURRENT_LIST_DIR}/extreme_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hostile_test.cpp)

# Attacks on libexpat: each case is a ctest test of its own with this
# timeout. 60 s is ample on a slow machine; a quadratic libexpat needs
# minutes.
kivxml_test(reliability_expat_attack_test
  ${CMAKE_CURRENT_LIST_DIR}/expat_attack_test.cpp
  TIMEOUT 60)
# The pinned libexpat needs cmake/expat-patches/ for the lone surrogate case
# (CVE-2026-93990) and the repeated declarations (CVE-2026-137992); without
# the patches those cases fail there.

# The patches whose fault only a direct caller of libexpat reaches, proven on
# the pinned libexpat itself (linked statically into this test).
if(KIVXML_EXPAT_PINNED)
  kivxml_test(reliability_expat_patches_test
    ${CMAKE_CURRENT_LIST_DIR}/expat_patches_test.cpp LIBS EXPAT::EXPAT)
  # expat.h declares the amplification limits only for the general-entity
  # build, which the pinned libexpat is (EXPAT_GE, on by default).
  target_compile_definitions(reliability_expat_patches_test PRIVATE XML_GE=1)
endif()

# Runs the process out of memory for real (on Linux in a child limited with
# RLIMIT_AS). The timeout only guards against a hang.
kivxml_test(reliability_exhaustion_test
  ${CMAKE_CURRENT_LIST_DIR}/exhaustion_test.cpp
  TIMEOUT 900)

# Thousands of small subtrees kept from large trees.
kivxml_test(reliability_kept_subtree_test
  ${CMAKE_CURRENT_LIST_DIR}/kept_subtree_test.cpp)

# Threads apart; .ci/tsan.sh runs it under ThreadSanitizer.
find_package(Threads REQUIRED)
kivxml_test(reliability_threads_test
  ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp LIBS Threads::Threads)
