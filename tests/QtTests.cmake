# corvid_qt_tests(library): one Qt Test executable per *Test.cpp of the calling folder, linking
# `library`, on the offscreen platform, each with a HOME of its own so that the settings files
# of tests running side by side stay apart.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)

function(corvid_qt_tests library)
  set(CMAKE_AUTOMOC ON)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_compile_definitions(${name} PRIVATE
      QT_NO_CONTEXTLESS_CONNECT QT_DISABLE_DEPRECATED_UP_TO=0x060400)
    target_link_libraries(${name} PRIVATE ${library} Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set(environment QT_QPA_PLATFORM=offscreen HOME=${CMAKE_BINARY_DIR}/test-home/${name}
      ${CORVID_SANITIZER_ENV})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
  endforeach()
endfunction()
