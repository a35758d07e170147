# pollvane-server as deployed: its systemd units, the socket systemd passes, the nginx example in
# front of two replicas, and the Kubernetes example. Real processes on loopback. Native tree only.

set(deploy_scripts ${CMAKE_CURRENT_SOURCE_DIR}/deploy)
add_test(NAME deploy_systemd_units
  COMMAND ${Python3_EXECUTABLE} ${deploy_scripts}/unit_test.py ${PROJECT_SOURCE_DIR}/packaging/systemd)
add_test(NAME deploy_socket_activation
  COMMAND ${Python3_EXECUTABLE} ${deploy_scripts}/socket_activation_test.py $<TARGET_FILE:pollvane-server>)
add_test(NAME deploy_nginx_front
  COMMAND ${Python3_EXECUTABLE} ${deploy_scripts}/nginx_front_test.py $<TARGET_FILE:pollvane-server>
    ${PROJECT_SOURCE_DIR}/packaging/nginx/pollvane.conf)
# The Kubernetes example held against the server's options, and the server started with its
# arguments. Debian's own python: python3-yaml is installed for it.
add_test(NAME deploy_kubernetes_example
  COMMAND /usr/bin/python3 ${deploy_scripts}/kubernetes_test.py $<TARGET_FILE:pollvane-server>
    ${PROJECT_SOURCE_DIR}/packaging/kubernetes.yaml)
set_tests_properties(deploy_socket_activation deploy_nginx_front deploy_kubernetes_example PROPERTIES TIMEOUT 240)
