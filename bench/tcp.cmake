nexil_bench(tcp DEPS nexil_framework_net)
