# Warning flags for the project's own targets (not for dependencies).
set(KIVXML_WARNINGS -Wall -Wextra -Wpedantic)
if(KIVXML_WERROR)
  list(APPEND KIVXML_WARNINGS -Werror)
endif()

function(kivxml_warnings target)
  target_compile_options(${target} PRIVATE ${KIVXML_WARNINGS})
endfunction()
